#pragma once

// zelvo-headless: the back end on the headless shell, driven by JSON lines on
// standard input and reporting on standard output (docs/headless.md).

#include "shell/app.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::shell {

struct HeadlessProgram {
    // Installs the program's handlers and setup step.
    std::function<void(AppBuilder&)> configure;
    // The per-user data folder, as the desktop program finds it.
    std::function<std::expected<std::filesystem::path, std::string>()> data_dir;
};

// The number after the first `name` among the arguments that is followed by
// one; none when there is no such number.
std::optional<int64_t> integer_option(int argc, char** argv, std::string_view name);

// Runs until an exit goes through and gives its code. Threads are still
// running then: the caller ends the process at once (_Exit).
int run_headless_driver(int argc, char** argv, HeadlessProgram const& program);

} // namespace zelvo::shell
