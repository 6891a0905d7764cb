/*
 * Works out where the program's files live from environment variables, falling back to the user's
 * password entry for the home folder. The lookup is passed in, so the same rules run on a test's
 * own table. Only data_folder touches the disk to create anything; the other functions just build
 * paths.
 */
#include "os/folders.hpp"

#include "os/private_files.hpp"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zelvo {

namespace {

// Unset, empty and relative values all come back as none, so callers have a single fallback case:
// "/data" is taken, "data" is not.
std::optional<std::filesystem::path> absolute_value(EnvLookup const& env, char const* name)
{
    auto value = env(name);
    if (!value || value->empty())
        return std::nullopt;
    std::filesystem::path path(*value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> password_home()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no size, and the buffer is then 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry { };
    struct passwd* found = nullptr;
    // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves `found` null,
    // so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir)
        return std::nullopt;
    // pw_dir points into `buffer`, so the path copies it before the buffer goes.
    std::filesystem::path home(found->pw_dir);
    if (!home.is_absolute())
        return std::nullopt;
    return home;
}

} // namespace

std::expected<std::filesystem::path, std::string> home_folder(EnvLookup const& env)
{
    if (auto home = absolute_value(env, "HOME"))
        return *home;
    if (auto home = password_home())
        return *home;
    return std::unexpected(std::string("cannot find the home folder"));
}

std::expected<std::filesystem::path, std::string> data_folder_path(EnvLookup const& env)
{
    if (auto base = absolute_value(env, "XDG_DATA_HOME"))
        return *base / kAppIdentifier;
    // With HOME=/home/u and no usable XDG_DATA_HOME the result is
    // /home/u/.local/share/com.zelvo.desktop.
    auto home = home_folder(env);
    if (!home)
        return std::unexpected(home.error());
    return *home / ".local" / "share" / kAppIdentifier;
}

std::expected<std::filesystem::path, std::string> data_folder(EnvLookup const& env)
{
    auto folder = data_folder_path(env);
    if (!folder)
        return folder;
    if (auto made = create_private_folder(*folder); !made)
        return std::unexpected(made.error());
    return folder;
}

std::optional<std::filesystem::path> older_database_path(EnvLookup const& env)
{
    std::filesystem::path base;
    if (auto config = absolute_value(env, "XDG_CONFIG_HOME")) {
        base = *config;
    } else {
        // The reason for a missing home is dropped here, as the caller gets only a path or none.
        auto home = home_folder(env);
        if (!home)
            return std::nullopt;
        base = *home / ".config";
    }
    return base / "zelvo" / "zelvo.db";
}

} // namespace zelvo
