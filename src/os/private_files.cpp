#include "os/private_files.hpp"

#include "os/system_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace zelvo {

std::expected<void, std::string> create_private_folder(std::filesystem::path const& folder)
{
    // Component by component, so that new parents are private too rather than 0755.
    std::filesystem::path partial;
    for (auto const& part : folder) {
        partial /= part;
        if (part == partial.root_path() || part.empty())
            continue;
        if (::mkdir(partial.c_str(), 0700) == 0)
            continue;
        int error = errno;
        struct stat info { };
        if (error == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        return std::unexpected(system_text(error == EEXIST ? ENOTDIR : error));
    }
    return {};
}

std::expected<UniqueFd, std::string> create_private_file(std::filesystem::path const& file)
{
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(system_text(errno));
    // O_CREAT leaves the mode of a file that was already there.
    if (::fchmod(fd.get(), 0600) != 0)
        return std::unexpected(system_text(errno));
    return fd;
}

std::expected<UniqueFd, std::string> create_new_private_file(std::filesystem::path const& file)
{
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(system_text(errno));
    // The umask may have narrowed the mode; the owner still needs to write the file.
    if (::fchmod(fd.get(), 0600) != 0)
        return std::unexpected(system_text(errno));
    return fd;
}

} // namespace zelvo
