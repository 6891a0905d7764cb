#pragma once

#include "os/child_process.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace zelvo {

struct ChildRun {
    ChildExit exit;
    // Killed at the deadline; out and err then hold what it wrote until then.
    bool timed_out = false;
    std::string out; // standard output, when the ChildSpec captures it
    std::string err; // standard error, when the ChildSpec captures it
};

// Runs one child to its end: its input is written and its output read on a second thread
// while the caller checks on the child every 100 ms. At the deadline (on the monotonic
// clock; none waits for ever) the child's process group is killed and the child reaped.
// Only a child that cannot be started is an error; a non-zero exit or a time-out is a
// ChildRun for the caller to judge. Blocks: never call it on the UI thread.
[[nodiscard]] std::expected<ChildRun, std::string> run_child(
    ChildSpec const& spec, std::optional<std::chrono::milliseconds> timeout);

} // namespace zelvo
