/*
 * Replaces an install tree with the contents of a package. install_package drives the steps in
 * order: wait for the program to end, check the package, unpack it into a fresh folder, flush that
 * to disk, swap the two trees, start the new program and clear the staging folder. The package is
 * read twice, first by check_package, which writes nothing, and then by unpack, which relies on
 * that check for link targets, entry types and sizes. Failures travel up as a sentence in the
 * error, and one before the swap leaves the install tree as it was.
 */
#include "updater/installer/package_install.hpp"

#include "updater/installer/staging.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zelvo::installer {

namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected(std::move(text));
}

// Reads errno, so call it before anything else can change that value.
std::string system_error(std::string const& what)
{
    return what + ": " + std::strerror(errno);
}

// Lets a unique_ptr free the libarchive handle on every early return.
struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using Writer = std::unique_ptr<archive, WriterFree>;

std::expected<Reader, std::string> open_package(fs::path const& package)
{
    Reader reader(archive_read_new());
    if (!reader)
        return fail("the package cannot be read: out of memory");
    // Tar is the one format enabled, plain or compressed with gzip, xz or zstd; an archive of
    // another format fails to be read.
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    if (archive_read_open_filename(reader.get(), package.c_str(), 65536) != ARCHIVE_OK)
        return fail(std::string("the package cannot be read: ") + archive_error_string(reader.get()));
    return reader;
}

// The entry's path in the tree, "./" and a trailing "/" dropped; none when it
// is absolute, empty or holds "..".
std::optional<fs::path> tree_path(char const* name)
{
    if (!name)
        return std::nullopt;
    std::string_view text(name);
    if (text.starts_with('/'))
        return std::nullopt;
    fs::path path;
    // The path is rebuilt part by part, so "./bin//app/" becomes "bin/app" and a ".." is caught
    // wherever it stands.
    while (!text.empty()) {
        auto slash = text.find('/');
        auto part = text.substr(0, slash);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            path /= std::string(part);
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    // A name such as "./" gives an empty path rather than none: it stands for the tree's root.
    // check_package accepts that for a folder alone, and unpack skips it.
    return path;
}

// Whether a link's target stays inside the tree: relative and only ever going
// down. A ".." is refused even where it would stay inside, since through a
// link to "." it climbs higher on disk than its text says.
bool link_stays_inside(char const* target)
{
    if (!target || !*target || target[0] == '/')
        return false;
    // The rules for entry names serve for targets too: "lib/a.so" passes, while "../a" and
    // "lib/../a" do not.
    return tree_path(target).has_value();
}

std::expected<void, std::string> wait_for_end(int fd)
{
    char buffer[256];
    for (;;) {
        // The bytes read are thrown away, since only the end counts. On a pipe it comes once every
        // copy of the write end is closed.
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return {};
        // An interrupted read is not a failure; the loop simply reads again.
        if (got < 0 && errno != EINTR && errno != EAGAIN)
            return fail(system_error("the wait for the program failed"));
        // On a non-blocking descriptor with nothing to read yet, poll sleeps without a time limit,
        // where a bare retry would spin.
        if (got < 0 && errno == EAGAIN) {
            pollfd ready { fd, POLLIN, 0 };
            (void)::poll(&ready, 1, -1);
        }
    }
}

// Copies the package entry by entry into `into`, which must already exist. It stops at the first
// error and leaves what it has written for the caller to remove.
std::expected<void, std::string> unpack(
    fs::path const& package, fs::path const& into, std::function<void(InstallStep)> const& on_step)
{
    auto reader = open_package(package);
    if (!reader)
        return fail(reader.error());
    // The options below do not ask for the owner to be restored, so the new files belong to the
    // user who runs the installer.
    Writer writer(archive_write_disk_new());
    if (!writer)
        return fail("the package cannot be unpacked: out of memory");
    // Entries are written at absolute paths under `into`, so libarchive's own
    // absolute-path and symlink guards would refuse them all: check_package
    // already holds every path and link inside the tree.
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
            | ARCHIVE_EXTRACT_NO_OVERWRITE);
    archive_entry* entry = nullptr;
    for (;;) {
        int read = archive_read_next_header(reader->get(), &entry);
        if (read == ARCHIVE_EOF)
            break;
        if (read != ARCHIVE_OK)
            return fail(std::string("the package cannot be read: ") + archive_error_string(reader->get()));
        // check_package accepted every name in its own pass, so a name refused here means that the
        // file differs from the one checked.
        auto path = tree_path(archive_entry_pathname(entry));
        if (!path)
            return fail("the package changed while it was unpacked");
        // The root entry has nothing to create, as install_package has already made that folder.
        if (path->empty())
            continue;
        // Only the path of the entry is rewritten; its type, mode, times and link target still
        // come from the package.
        archive_entry_set_pathname(entry, (into / *path).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return fail(std::string("the package cannot be unpacked: ") + archive_error_string(writer.get()));
        if (archive_entry_size(entry) > 0) {
            void const* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            int got;
            // Each block is written at the offset the reader gives, so the gaps of a sparse file
            // stay in their place.
            while ((got = archive_read_data_block(reader->get(), &block, &size, &offset)) == ARCHIVE_OK)
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return fail(
                        std::string("the package cannot be unpacked: ") + archive_error_string(writer.get()));
            // The loop also ends on a read error; only the end of the entry's data counts as
            // success.
            if (got != ARCHIVE_EOF)
                return fail(
                    std::string("the package cannot be read: ") + archive_error_string(reader->get()));
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return fail(std::string("the package cannot be unpacked: ") + archive_error_string(writer.get()));
        if (on_step)
            on_step(InstallStep::unpacked_entry);
    }
    // Closing is a step that can fail: libarchive applies the delayed permissions and times of
    // folders here. Leaving it to the writer's deleter would lose the error.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail(std::string("the package cannot be unpacked: ") + archive_error_string(writer.get()));
    return {};
}

// Everything written so far reaches the disk before the swap makes it the install.
std::expected<void, std::string> sync_tree(fs::path const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(system_error("the new tree cannot be opened"));
    // Flushes the whole file system that holds the folder, which spares a walk through the tree
    // with one fsync per file.
    int synced = ::syncfs(fd);
    ::close(fd);
    if (synced != 0)
        return fail(system_error("the new tree cannot be written to disk"));
    return {};
}

// The new tree takes the install's place in one step; the old tree is then at `fresh`.
std::expected<void, std::string> swap(fs::path const& fresh, fs::path const& install)
{
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, install.c_str(), RENAME_EXCHANGE) == 0)
        return {};
    // EINVAL comes from a file system that does not know the exchange flag, ENOSYS from a kernel
    // without the call. Other errors, such as missing rights, would stop plain renames too.
    if (errno != EINVAL && errno != ENOSYS)
        return fail(system_error("the install cannot be replaced"));
    // A file system without the exchange: two renames, the first undone when the second fails.
    auto old = fresh.parent_path() / "old";
    std::error_code error;
    // A folder cannot be renamed onto one that is not empty, so a leftover "old" has to go first.
    fs::remove_all(old, error);
    if (::rename(install.c_str(), old.c_str()) != 0)
        return fail(system_error("the install cannot be replaced"));
    if (::rename(fresh.c_str(), install.c_str()) != 0) {
        // The sentence is built before the rename back, which could overwrite errno.
        auto text = system_error("the install cannot be replaced");
        (void)::rename(old.c_str(), install.c_str());
        return fail(text);
    }
    // Brings the old tree to `fresh`, where the exchange would have left it, so both ways end in
    // the same layout.
    if (::rename(old.c_str(), fresh.c_str()) != 0)
        return fail(system_error("the old tree cannot be put aside"));
    return {};
}

} // namespace

// Walks the archive once and stops at the first entry that breaks a rule. The order matters: the
// path is settled first because the later messages and the search for the program use it.
std::expected<void, std::string> check_package(
    fs::path const& package, fs::path const& program, PackageLimits const& limits)
{
    auto reader = open_package(package);
    if (!reader)
        return fail(reader.error());
    archive_entry* entry = nullptr;
    uint64_t total = 0;
    std::size_t count = 0;
    bool has_program = false;
    for (;;) {
        int read = archive_read_next_header(reader->get(), &entry);
        if (read == ARCHIVE_EOF)
            break;
        if (read != ARCHIVE_OK)
            return fail(std::string("the package cannot be read: ") + archive_error_string(reader->get()));
        char const* name = archive_entry_pathname(entry);
        auto path = tree_path(name);
        if (!path)
            return fail(
                std::string("the package has an entry outside its tree: ") + (name ? name : "(no name)"));
        // Counts every entry, the root and folders included: with the default limit the 100,001st
        // is refused.
        if (++count > limits.entries)
            return fail("the package has too many entries");
        // A hard link names another path as its source, and that name is not examined here, so
        // such entries are refused outright.
        if (archive_entry_hardlink(entry))
            return fail("the package has a hard link: " + path->string());
        auto const type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            if (!link_stays_inside(archive_entry_symlink(entry)))
                return fail("the package has a link out of its tree: " + path->string());
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail("the package has an entry that is not a file or folder: " + path->string());
        }
        // An empty path stands for the root, which can only be a folder. `name` is not null here,
        // as tree_path gives no path for null.
        if (path->empty() && type != AE_IFDIR)
            return fail("the package has an entry outside its tree: " + std::string(name));
        auto const size = archive_entry_size(entry);
        if (size < 0 || static_cast<uint64_t>(size) > limits.entry_bytes)
            return fail("the package has an entry too large: " + path->string());
        // The sum cannot wrap with the default limits: it is tested after each entry, so it stays
        // within 2 GiB plus one entry of at most 512 MiB.
        total += static_cast<uint64_t>(size);
        if (total > limits.total_bytes)
            return fail("the package is too large when unpacked");
        // The whole path must match and the entry must be a regular file, so for the program "app"
        // neither "bin/app" nor a link named "app" counts.
        has_program = has_program || (*path == program && type == AE_IFREG);
        // Reading past the data also proves that the archive is whole.
        if (archive_read_data_skip(reader->get()) != ARCHIVE_OK)
            return fail(std::string("the package cannot be read: ") + archive_error_string(reader->get()));
    }
    if (!has_program)
        return fail("the package has no " + program.string());
    return {};
}

// Returns once the program is spawned and does not wait for it, so success says nothing about how
// the program fares afterwards.
std::expected<void, std::string> start_program(fs::path const& install, fs::path const& program)
{
    auto file = install / program;
    // posix_spawn takes writable argument strings, so argv points into this local copy, which
    // lives past the call.
    std::string arg0 = file.string();
    char* argv[] = { arg0.data(), nullptr };
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own detaches the program from the installer's terminal and process group,
    // so signals sent to that group do not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // No file actions are given, so descriptors without the close-on-exec flag pass to the new
    // program.
    int spawned = ::posix_spawn(&pid, file.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno, so system_error would not fit
    // here.
    if (spawned != 0)
        return fail("the program cannot be started: " + std::string(std::strerror(spawned)));
    return {};
}

// The order of the steps is what protects the install: everything that can be refused or can run
// out of space happens in the staging folder, before the swap.
std::expected<void, std::string> install_package(InstallJob const& job)
{
    auto step = [&job](InstallStep reached) {
        if (job.on_step)
            job.on_step(reached);
    };
    if (job.wait_fd >= 0) {
        if (auto waited = wait_for_end(job.wait_fd); !waited)
            return waited;
        // Not handed on to the programs started from here.
        (void)::fcntl(job.wait_fd, F_SETFD, FD_CLOEXEC);
    }
    step(InstallStep::waited);
    if (auto checked = check_package(job.package, job.program, job.limits); !checked)
        return checked;
    step(InstallStep::checked);

    // The staging folder lies beside the install tree, since a rename cannot cross file systems.
    auto const fresh = update_staging_folder(job.install) / "new";
    std::error_code error;
    // What an installation that was stopped left behind.
    fs::remove_all(fresh, error);
    // A folder that is already absent is not an error, so this stops only when leftovers could not
    // be removed.
    if (error)
        return fail("the staging folder cannot be cleared: " + error.message());
    // mkdir makes one level only, so the staging folder itself must exist by now.
    if (::mkdir(fresh.c_str(), 0755) != 0)
        return fail(system_error("the staging folder cannot be made"));
    // On failure the fresh folder is removed but the rest of the staging folder stays.
    if (auto unpacked = unpack(job.package, fresh, job.on_step); !unpacked) {
        fs::remove_all(fresh, error);
        return unpacked;
    }
    // The flush has to precede the swap; otherwise a power cut could leave a tree in the install's
    // place whose files were not yet on disk.
    if (auto synced = sync_tree(fresh); !synced) {
        fs::remove_all(fresh, error);
        return synced;
    }
    step(InstallStep::unpacked);
    if (auto swapped = swap(fresh, job.install); !swapped) {
        fs::remove_all(fresh, error);
        return swapped;
    }
    step(InstallStep::swapped);
    // The result is kept until the staging folder, which now holds the old tree as "new", has been
    // cleared.
    auto started = start_program(job.install, job.program);
    step(InstallStep::started);
    // The old tree and the package go whether or not the program started.
    fs::remove_all(update_staging_folder(job.install), error);
    step(InstallStep::removed);
    // An error here concerns the start alone: the new tree is already in place by then.
    return started;
}

} // namespace zelvo::installer
