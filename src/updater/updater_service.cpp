/*
 * Carries an update from the manifest request to a running installer. build_updater gathers the
 * settings, the parsed key and the hooks into an Updater; check_update, download_update,
 * verify_update and install_update then take it in that order and keep no state of their own
 * between calls. install_update writes the bytes as it gets them, so the caller has to verify them
 * first. This process and the installer helper are tied by a pipe that closes when this process
 * ends.
 */
#include "updater/updater_service.hpp"

#include "os/packaging.hpp"
#include "os/private_files.hpp"
#include "os/resources.hpp"
#include "updater/failure.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace zelvo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view installer_name = "zelvo-update";

bool writable(fs::path const& folder)
{
    // Creating, renaming or removing entries in a folder needs both write and search permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// write may take only part of the bytes, so the loop drops what was written and goes on with the
// rest; a call interrupted by a signal is simply repeated.
std::expected<void, std::string> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return fail(std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    // Errors from delayed writing surface here, while the program can still report them, and not
    // after it has ended.
    if (::fsync(fd) != 0)
        return fail(std::strerror(errno));
    return {};
}

} // namespace

std::optional<InstallPlace> self_updating_install()
{
    std::error_code error;
    // On Linux this link names the file of the running program, however it was started.
    auto program = fs::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute() || is_packaged_install())
        return std::nullopt;
    return self_updating_install(program, resource_folder());
}

// A program at /opt/app/run with its resources in /opt/app passes when /opt/app and /opt are both
// writable. One at /usr/bin/run with resources in /usr/share/app fails the first test, since the
// two folders differ. The parent matters because the tree is replaced whole and the package is
// staged beside it.
std::optional<InstallPlace> self_updating_install(
    fs::path const& program_file, fs::path const& resource_folder)
{
    auto folder = program_file.parent_path();
    // A program under a prefix (its companion files in <prefix>/share/zelvo) was put
    // there by whoever installed it; only a tree of its own is replaced whole.
    if (folder != resource_folder || folder == folder.root_path() || !writable(folder)
        || !writable(folder.parent_path()))
        return std::nullopt;
    return InstallPlace { folder, program_file.filename(), folder / installer_name };
}

std::expected<Updater, std::string> build_updater(UpdateSettings settings, HttpSend http,
    SemanticVersion running, std::function<bool(SemanticVersion const&, SemanticVersion const&)> differs,
    std::function<void()> before_exit, std::function<void(int)> exit_program, InstallerStart start_installer)
{
    if (!settings.endpoint.starts_with("https://"))
        return fail("the update endpoint is not an https URL");
    // Parsed once, before the settings are moved away below; a bad key thus fails the build and
    // not a later check.
    auto key = read_public_key(settings.public_key);
    if (!key)
        return fail(key.error());
    return Updater { std::move(settings), *key, std::move(http), std::move(running), std::move(differs),
        std::move(before_exit), std::move(exit_program), std::move(start_installer) };
}

// Three outcomes: an error text, an empty optional when there is nothing to install, or a handle
// with the offer and its parsed signature.
std::expected<std::optional<UpdateHandle>, std::string> check_update(Updater const& updater)
{
    auto response = updater.http(HttpRequest {
        "GET", updater.settings.endpoint, { { "Accept", "application/json" } }, std::nullopt, std::nullopt });
    if (!response)
        return fail(response.error());
    // 204: the host has nothing to offer.
    if (response->status == 204)
        return std::nullopt;
    if (response->status < 200 || response->status > 299)
        return fail(fmt::format("Update manifest request failed with status: {}", response->status));
    auto offer = read_manifest(response->body, update_platform());
    if (!offer)
        return fail(offer.error());
    // Compared before the signature is read, so a manifest for the running version ends quietly
    // even if its signature is malformed.
    if (!updater.differs(updater.running, offer->parsed))
        return std::nullopt;
    // A signature that cannot be read is refused before the download.
    auto signature = read_signature(offer->signature);
    if (!signature)
        return fail(signature.error());
    return UpdateHandle { std::move(*offer), std::move(*signature) };
}

std::expected<std::string, std::string> download_update(Updater const& updater, UpdateHandle const& update)
{
    // The last field caps the body at update_package_limit, 256 * 1024 * 1024 = 268,435,456 bytes,
    // as the package is held in memory.
    auto response = updater.http(HttpRequest { "GET", update.offer.url,
        { { "Accept", "application/octet-stream" } }, std::nullopt, update_package_limit });
    if (!response)
        return fail(response.error());
    if (response->status < 200 || response->status > 299)
        return fail(fmt::format("Download request failed with status: {}", response->status));
    return std::move(response->body);
}

std::expected<void, std::string> verify_update(
    Updater const& updater, UpdateHandle const& update, std::string_view bytes)
{
    return verify_minisign(updater.key, update.signature, bytes);
}

std::expected<void, std::string> install_update(
    Updater const& updater, UpdateHandle const&, std::string_view bytes)
{
    auto const& place = updater.settings.place;
    auto staging = update_staging_folder(place.folder);
    // Everything that can fail on disk comes before the hook and the installer, so such a failure
    // returns with the program still running as before.
    if (auto made = create_private_folder(staging); !made)
        return fail(fmt::format("the package cannot be written: {}", made.error()));
    auto package = staging / "package.tar";
    auto file = create_private_file(package);
    if (!file)
        return fail(fmt::format("the package cannot be written: {}", file.error()));
    if (auto wrote = write_all(file->get(), bytes); !wrote)
        return fail(fmt::format("the package cannot be written: {}", wrote.error()));
    *file = UniqueFd();
    // The hook is optional and runs once the package is complete and its descriptor closed. It has
    // already run if the start below fails.
    if (updater.before_exit)
        updater.before_exit();
    if (auto started = updater.start_installer(place, package); !started)
        return fail(started.error());
    // Only after the helper has started, as it waits for this process to end. The return below is
    // reached only if exit_program comes back.
    updater.exit_program(0);
    return {};
}

std::expected<void, std::string> start_installer_helper(InstallPlace const& place, fs::path const& package)
{
    int ends[2];
    // Both ends close on exec. If the helper inherited the write end, it would hold its own pipe
    // open and never see end of file.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(fmt::format("the installer cannot be started: {}", std::strerror(errno)));
    // Owned at once, so that an early return closes both ends.
    UniqueFd lifeline_read(ends[0]);
    UniqueFd lifeline_write(ends[1]);

    // These strings own the text that argv points into, so the vector must not change or go away
    // before the spawn. The "3" has to match the descriptor the dup below creates.
    std::vector<std::string> args { place.installer.string(), "--install", place.folder.string(), "--package",
        package.string(), "--program", place.program.string(), "--wait-fd", "3" };
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The dup lands without close-on-exec, so the helper keeps it.
    posix_spawn_file_actions_adddup2(&actions, lifeline_read.get(), 3);
    // Its own session: ending this program's group must not end the installer.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, place.installer.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so the text comes from `spawned` and not from
    // errno.
    if (spawned != 0)
        return fail(fmt::format("the installer cannot be started: {}", std::strerror(spawned)));
    // Held until this process ends: that end is what the installer waits for.
    (void)lifeline_write.release();
    return {};
}

} // namespace zelvo
