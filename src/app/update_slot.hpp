#pragma once

// The seam to the self-updater, which sits above the features that ask about
// the waiting update: the panel shows its version and installs it on
// "update:install", the menu's Quit installs it, the reminder loop says its
// line. The updater registers the calls when it installs itself; without it
// nothing ever waits.

#include "shell/app.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace zelvo {

struct UpdateCalls {
    // A copy of the waiting version text; none while nothing waits. Takes the
    // updater's small lock, so it may be called under the `Shared` lock.
    std::function<std::optional<std::string>(shell::App const&)> version {};
    // Installs the waiting update; takes the `Shared` lock itself.
    std::function<std::expected<void, std::string>(shell::App const&)> install {};
    // Says the update line once per download; true when it said it now.
    // Takes the `Shared` lock itself.
    std::function<bool(shell::App const&)> announce_once {};
};

// Once, by the updater's install (or a test in its place).
void register_update_calls(shell::App const& app, UpdateCalls calls);

std::optional<std::string> pending_update_version(shell::App const& app);

// "No update is waiting" when nothing waits, else the installation's own
// answer. Never call it holding the `Shared` lock.
[[nodiscard]] std::expected<void, std::string> install_pending_update(shell::App const& app);

// Never call it holding the `Shared` lock.
bool announce_update_once(shell::App const& app);

} // namespace zelvo
