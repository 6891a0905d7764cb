#pragma once

#include "os/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zelvo {

// How to start one child program. It is started directly with an argument vector, never
// through a shell, so arguments reach it unchanged whatever they hold.
struct ChildSpec {
    std::filesystem::path program; // absolute; see find_program for a name on PATH
    std::vector<std::string> args; // after the program itself
    // The child's whole environment as (name, value) pairs; none inherits Zelvo's.
    std::optional<std::vector<std::pair<std::string, std::string>>> environment;
    std::optional<std::filesystem::path> working_folder; // none inherits Zelvo's
    // Written to the child's standard input, which is then closed; none: the null device.
    std::optional<std::string> input;
    bool capture_stdout = true; // else the null device
    bool capture_stderr = false; // else the null device
};

// How a child ended: its exit code, or the signal that ended it. Neither is known when
// someone else reaped it.
struct ChildExit {
    std::optional<int> code;
    std::optional<int> signal;
};

// Owns one started child and its process group. A child still running when its owner goes
// is killed and reaped, so none is left behind as a zombie. Not for use from two threads
// at once.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid)
        : m_pid(pid)
    {
    }
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;
    ~Child();

    explicit operator bool() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // SIGKILL to the child's process group, so that helpers it started end too; failures
    // (an ended group) are ignored. Still reaches the group after the child was reaped,
    // for helpers that outlived it.
    void kill();
    // The exit once the child has ended, without waiting; none while it runs.
    std::optional<ChildExit> try_wait();
    // Waits for the child to end.
    ChildExit wait();

private:
    void release();

    pid_t m_pid = -1;
    std::optional<ChildExit> m_exit;
};

// A started child with Zelvo's ends of its pipes: input when the ChildSpec has input (the caller
// writes it and closes the pipe), output and errors when captured. Every end is
// close-on-exec and non-blocking.
struct SpawnedChild {
    Child child;
    UniqueFd input;
    UniqueFd output;
    UniqueFd errors;
};

// Starts the child in a process group of its own, with default signal handling and no
// blocked signals, and with no descriptor of Zelvo's but its three standard streams. The
// error names the program and the system's reason.
[[nodiscard]] std::expected<SpawnedChild, std::string> spawn_child(ChildSpec const& spec);

// The first executable file called name in the absolute folders of $PATH; none when there is
// none. Relative entries are skipped so that the working folder never decides.
std::optional<std::filesystem::path> find_program(std::string_view name);

// A child that closes its input early must not end Zelvo: writes into its pipe fail with
// EPIPE instead of raising SIGPIPE. Process-wide, idempotent; spawn_child calls it too.
void ignore_sigpipe();

} // namespace zelvo
