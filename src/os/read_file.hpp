#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace zelvo {

// The whole file's bytes, read through its descriptor (no stream buffering). The error is
// the system's, so that a caller can tell a missing file (std::errc::no_such_file_or_directory)
// from one it cannot read, and has the system's text for the rest.
[[nodiscard]] std::expected<std::string, std::error_code> read_file(std::filesystem::path const& file);

} // namespace zelvo
