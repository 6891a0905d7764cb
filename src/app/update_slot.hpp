#pragma once

// The update that was downloaded and verified and waits to be installed. The
// updater fills the slot; the panel and the menu read it. The slot has its own
// small lock, taken after the `Shared` lock when both are held.

#include "shell/app.hpp"

#include <expected>
#include <optional>
#include <string>

namespace zelvo {

// The version text of the waiting update; none while nothing waits.
std::optional<std::string> pending_update_version(shell::App const& app);

// Puts a verified update in the slot (none empties it).
void hold_pending_update(shell::App const& app, std::optional<std::string> version);

// Installs the waiting update. Until the installer is built a waiting update
// is never installed: that failure is reported as the installation's own.
[[nodiscard]] std::expected<void, std::string> install_pending_update(shell::App const& app);

} // namespace zelvo
