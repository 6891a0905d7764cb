#pragma once

// The setup step as the application runs it, then the shortcuts the features
// registered (a taken one only warns).

#include "shell/app.hpp"
#include "startup/setup.hpp"

#include <expected>
#include <string>

namespace zelvo {

[[nodiscard]] std::expected<void, std::string> setup_hook(
    shell::App const& app, SetupOptions const& options = {});

} // namespace zelvo
