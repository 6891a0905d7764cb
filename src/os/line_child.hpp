#pragma once

#include "os/child_process.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace zelvo {

// One line of a child's standard output, without its line end ("\n" or "\r\n"); a last line
// without a line end is delivered too.
using LineHandler = std::function<void(std::string_view line)>;

// Runs a long-lived child whose output is read line by line on the calling thread: input is
// written as the ChildSpec says, standard error is dropped, and the call returns when the output
// ends (or fails), after reaping the child. Only a child that cannot be started is an error.
[[nodiscard]] std::expected<ChildExit, std::string> run_child_lines(
    ChildSpec spec, LineHandler const& on_line);

// The same, with the reading on a thread of its own: on_line for every line, then on_end once
// the output has ended, both on that thread, which is never joined. The caller owns the
// child: Child::kill ends the output (and so the thread), Child::wait reaps it. The handlers
// must stay valid until on_end has run; an exception from them is caught and reported.
[[nodiscard]] std::expected<Child, std::string> start_line_child(
    ChildSpec spec, LineHandler on_line, std::function<void()> on_end);

} // namespace zelvo
