/*
 * Looks for companion files in the install data folder first and beside the running program
 * second, falling back to the install path. resource_path supplies the real folders and leaves the
 * choice to resource_path_in, which decides for each file by itself, while resource_folder decides
 * once for the whole folder.
 */
#include "os/resources.hpp"

#include <system_error>

namespace zelvo {

namespace {

std::filesystem::path install_folder()
{
    return std::filesystem::path(ZELVO_INSTALL_DATADIR);
}

bool something_at(std::filesystem::path const& path)
{
    // An error while looking counts as nothing there, so the search goes on to the next place.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

std::optional<std::filesystem::path> program_folder()
{
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute())
        return std::nullopt;
    return program.parent_path();
}

std::filesystem::path resource_folder()
{
    auto installed = install_folder();
    std::error_code error;
    if (std::filesystem::is_directory(installed, error))
        return installed;
    if (auto beside = program_folder())
        return *beside;
    return installed;
}

std::filesystem::path resource_path(std::string_view name)
{
    return resource_path_in(install_folder(), program_folder(), name);
}

std::filesystem::path resource_path_in(std::filesystem::path const& install_folder,
    std::optional<std::filesystem::path> const& program_folder, std::string_view name)
{
    auto installed = install_folder / name;
    if (something_at(installed))
        return installed;
    if (program_folder) {
        auto beside = *program_folder / name;
        if (something_at(beside))
            return beside;
    }
    return installed;
}

} // namespace zelvo
