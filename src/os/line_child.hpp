#pragma once

#include "os/child_process.hpp"
#include "os/unique_fd.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace zelvo {

// One line of a child's standard output, without its line end ("\n" or "\r\n"); a last line
// without a line end is delivered too.
using LineHandler = std::function<void(std::string_view line)>;

// Runs a long-lived child whose output is read line by line on the calling thread: input is
// written as the ChildSpec says, standard error is dropped, and the call returns when the output
// ends (or fails), after reaping the child. Only a child that cannot be started is an error.
[[nodiscard]] std::expected<ChildExit, std::string> run_child_lines(
    ChildSpec spec, LineHandler const& on_line);

// A long-lived child whose output a thread of its own reads line by line. The owner stops
// it: when it goes, the child and its process group are killed, the reader is joined (so
// its on_end has run) and the child is reaped. Not for use from two threads at once.
class LineChild {
public:
    LineChild() = default;
    LineChild(LineChild&& other) noexcept = default;
    LineChild& operator=(LineChild&& other) noexcept;
    LineChild(LineChild const&) = delete;
    LineChild& operator=(LineChild const&) = delete;
    // Calls stop().
    ~LineChild();

    explicit operator bool() const { return static_cast<bool>(m_child); }
    pid_t pid() const { return m_child.pid(); }

    // SIGKILL to the child's process group; the reader ends with the output.
    void kill() { m_child.kill(); }
    // The exit once the child has ended, without waiting; none while it runs.
    std::optional<ChildExit> try_wait() { return m_child.try_wait(); }
    // Waits for the child to end by itself, then for the reader to take all it wrote (so
    // also for a helper it started that still holds the output open).
    ChildExit wait();
    // Kills the child, joins the reader and reaps the child, also when a helper it started
    // elsewhere still holds the output open.
    ChildExit stop();

private:
    friend std::expected<LineChild, std::string> start_line_child(
        ChildSpec spec, LineHandler on_line, std::function<void()> on_end);
    ChildExit join_reader(ChildExit exit, bool early);

    Child m_child;
    UniqueFd m_stop; // written to end the reading early
    std::jthread m_reader;
};

// Starts the child with its reading thread: on_line for every line, then on_end once the
// output has ended, both on that thread. An exception from them is caught and reported.
[[nodiscard]] std::expected<LineChild, std::string> start_line_child(
    ChildSpec spec, LineHandler on_line, std::function<void()> on_end);

} // namespace zelvo
