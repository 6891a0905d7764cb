#pragma once

// The setup step: run once on the UI thread while the application is built.
// It opens the data, registers the shared state, then lets each feature
// install itself in turn (the hub, the panel, the bird with its window and
// tray, the reminders and system watchers) and queues the start-up job.

#include "shell/app.hpp"
#include "store/database.hpp"

#include <expected>
#include <string>

namespace zelvo {

struct SetupOptions {
    // How long the database waits for another program's lock on each try.
    DatabaseOptions database;
};

// Success, or the text that ends the start.
[[nodiscard]] std::expected<void, std::string> setup_app(
    shell::App const& app, SetupOptions const& options = {});

} // namespace zelvo
