#pragma once

// The program as every shell runs it: its handlers, its setup step and where
// it keeps its data. The desktop and the headless program install the same.

#include "shell/app.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace zelvo {

// Installs the program's handlers and setup step on the builder.
void configure_program(shell::AppBuilder& builder);

// The per-user data folder, the same for the desktop and the headless program;
// not created here (the setup step creates it).
std::expected<std::filesystem::path, std::string> program_data_dir();

} // namespace zelvo
