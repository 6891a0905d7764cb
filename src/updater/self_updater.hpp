#pragma once

// The self-updater of an install without package identity: a check two
// minutes after the start and then once a day while nothing waits; a newer
// (or any other) version is downloaded, verified and kept in memory as the
// `PendingUpdate` until the user asks for it to be installed.

#include "os/lock_rules.hpp"
#include "shell/app.hpp"
#include "updater/updater_service.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace zelvo {

struct PendingUpdate {
    std::string version; // as the manifest gives it
    std::string bytes; // the package, verified
    UpdateHandle update;
    bool announced { false }; // the bird said the line for this package
};

// The updater's part of the application: the slot behind its own small lock
// (taken after the `Shared` lock when both are held), and how an updater is
// built from the configuration, which tests replace.
struct SelfUpdater {
    std::function<std::expected<Updater, std::string>(shell::App const&)> build;
    SmallMutex mutex;
    std::optional<PendingUpdate> pending;
};

// An update is offered when the two differ in any of major, minor, patch,
// pre-release or build metadata: an older version is offered too.
bool version_differs(SemanticVersion const& running, SemanticVersion const& offered);

// Checks, downloads and verifies; stores a verified update, refreshes the
// panel and says the line when it can. Never under the `Shared` lock.
[[nodiscard]] std::expected<void, std::string> check_and_download_update(shell::App const& app);

// Registers the updater's part and its calls on the application; `build`
// makes the updater for each check and each installation.
void register_self_updater(
    shell::App const& app, std::function<std::expected<Updater, std::string>(shell::App const&)> build);

// The updater thread's body: the first check 120 s after `started_at` (the
// program's start, Unix ms) on the program's clock, then one every 24 hours
// while no update waits.
void updater_thread(shell::App const& app, std::stop_token const& stop, int64_t started_at);

// Starts the updater thread, only for an install that updates itself.
void start_updater_thread(shell::App const& app, int64_t started_at);

} // namespace zelvo
