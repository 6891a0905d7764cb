#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelvo {

// The folder of the running program file (from /proc/self/exe); none when it cannot be read.
std::optional<std::filesystem::path> program_folder();

// Where the companion files installed with Zelvo live: the install data folder
// (<prefix>/share/zelvo) when it exists, else the program's own folder. Always absolute.
std::filesystem::path resource_folder();

// The path of one companion file: in the install data folder when it is there, else beside
// the program when it is there, else in the install data folder, so that whoever opens it
// reports the absence. Always absolute: never a bare name that the working folder would
// resolve.
std::filesystem::path resource_path(std::string_view name);

// resource_path with the two folders given; install_folder must be absolute.
std::filesystem::path resource_path_in(std::filesystem::path const& install_folder,
    std::optional<std::filesystem::path> const& program_folder, std::string_view name);

} // namespace zelvo
