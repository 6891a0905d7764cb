#pragma once

// The program as every shell runs it: the generated context, its handlers, its
// setup step and where it keeps its data. The desktop and the headless program
// install the same.

#include "shell/app.hpp"
#include "startup/context.hpp"
#include "startup/setup.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace zelvo {

// The body of the context thread: the context with the embedded front end.
AppContext build_context_thread();

// Builds the context on a thread with an 8 MiB stack and waits for it. A
// thread that cannot be created stops the process; a context that fails to
// build ends it with code 101.
std::shared_ptr<AppContext> generate_context_on_own_thread();

// Installs the context's front end and access list, the page-command, menu,
// shortcut, second-start and run handlers, and the setup step on the builder.
// The setup step registers the context as application state.
void configure_program(shell::AppBuilder& builder, SetupOptions const& options = {});

// Builds the application on a shell implementation with its services: the
// program's handlers and setup step installed, the setup step run. The error
// ends the start.
[[nodiscard]] std::expected<std::unique_ptr<shell::Application>, std::string> build_program(
    std::shared_ptr<shell::Backend> backend, shell::Services services);

// The per-user data folder, the same for the desktop and the headless program
// (created by the setup step).
[[nodiscard]] std::expected<std::filesystem::path, std::string> program_data_dir();

} // namespace zelvo
