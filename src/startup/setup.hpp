#pragma once

// The setup step: run once on the UI thread while the application is built.
// It opens the data, builds and registers the shared state and the hub,
// creates the bird window and the tray icon, starts every background thread
// and queues the start-up job.

#include "shell/app.hpp"

#include <expected>
#include <string>

namespace zelvo {

// Success, or the text that ends the start.
std::expected<void, std::string> setup_app(shell::App const& app);

} // namespace zelvo
