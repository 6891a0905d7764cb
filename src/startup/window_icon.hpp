#pragma once

#include "shell/menu.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace zelvo {

// An image file (the installed PNG icon) as straight RGBA pixels, row by row.
[[nodiscard]] std::expected<shell::Image, std::string> load_window_icon(std::filesystem::path const& file);

} // namespace zelvo
