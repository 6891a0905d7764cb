#pragma once

// The one runner of the Claude Code tool: finds its executable in the places
// it is installed to (never through the search path), remembers where, and
// runs it as a child with a cleared environment, in the reader's private
// folder, with the caller's arguments and input, under a deadline.

#include "os/lock_rules.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// The error value of a run or of a judged batch: the sentence the reader keeps
// as its last error, the tokens the tool reported before it failed, and what
// the failure means for the pause.
struct ClaudeFailure {
    std::string message;
    int64_t input_tokens { 0 };
    int64_t output_tokens { 0 };
    bool usage_limit { false };
    bool signed_out { false };
    bool not_installed { false };
    // Not the mails' fault (the tool could not reach its service, or ran past
    // its deadline): their turns are counted as deferrals, not as failures.
    bool unreachable { false };

    bool operator==(ClaudeFailure const&) const = default;
};

inline constexpr std::string_view claude_not_installed_text = "Claude Code is not installed on this PC";
inline constexpr std::string_view claude_failed_to_run_text = "Claude Code failed to run";
inline constexpr std::string_view claude_too_long_text = "Claude took too long to answer";

struct ClaudeVersion {
    uint64_t major { 0 };
    uint64_t minor { 0 };
    uint64_t patch { 0 };

    auto operator<=>(ClaudeVersion const&) const = default;
};

// The first three dotted numbers anywhere in a folder name; a number too large
// for 64 bits counts as 0.
std::optional<ClaudeVersion> parse_claude_version(std::string_view name);

struct ClaudeRunner {
    std::filesystem::path folder; // "claude-run" in the data folder
    // The installs outside the home folder, in the order they are tried; tests
    // put their own here.
    std::vector<std::filesystem::path> system_tools { "/usr/local/bin/claude", "/usr/bin/claude" };
    SmallMutex mutex; // guards `tool` only; never held while the tool runs
    std::optional<std::filesystem::path> tool;
};

// Where the tool is, searched in `home` and the runner's system places: first
// ~/.local/bin/claude, then the first system place that holds it, then the
// newest VS Code extension's own copy. Places are never compared by version.
std::optional<std::filesystem::path> find_claude(
    std::filesystem::path const& home, std::vector<std::filesystem::path> const& system_tools);

// The child's whole environment: the user's home, names, locale, temporary
// and XDG folders when set, a fixed PATH and the updater switched off.
std::vector<std::pair<std::string, std::string>> claude_environment();

// Runs the tool once and answers its whole standard output (the empty text
// when it is not UTF-8, whatever the exit code), or a failure: not installed,
// failed to start (the remembered path is forgotten), or still running at the
// deadline (killed and reaped; its output is dropped). Blocks; never call it on
// the UI thread or holding the `Shared` lock.
[[nodiscard]] std::expected<std::string, ClaudeFailure> run_claude(ClaudeRunner& runner,
    std::vector<std::string> const& args, std::string const& input, std::chrono::milliseconds timeout);

} // namespace zelvo
