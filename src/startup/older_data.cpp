/*
 * Brings an older database over once, while the data folder has no database of its own. The copy
 * is made page by page into a temporary file, which takes the final name after it is complete, so
 * a broken import cannot be mistaken for a finished one. Failures travel up as text and end in a
 * log line, and the start goes on without the old data.
 */
#include "startup/older_data.hpp"

#include "os/log.hpp"
#include "os/private_files.hpp"
#include "store/sqlite.hpp"

#include <cerrno>
#include <expected>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace zelvo {

namespace {

namespace fs = std::filesystem;

// With 4096-byte pages a step covers 1 MiB; the pause after it leaves room for other users of the
// source.
constexpr int pages_per_step = 256;
constexpr auto pause_between_steps = std::chrono::milliseconds(10);

std::expected<void, std::string> copy_main(
    Database& destination, Database& source, std::chrono::milliseconds busy_limit)
{
    auto backup = Backup::start(destination, source);
    if (!backup)
        return std::unexpected(backup.error().message);
    // Counts time lost to busy steps alone, so a large database that keeps moving may take longer
    // than the limit. Progress does not reset it.
    std::chrono::steady_clock::duration busy_time {};
    for (;;) {
        auto started = std::chrono::steady_clock::now();
        auto step = backup->step(pages_per_step);
        if (!step)
            return std::unexpected(step.error().message);
        if (*step == Backup::Step::Done)
            return {};
        if (*step == Backup::Step::Busy) {
            // The coming pause is counted in advance: if busy steps return at once, a limit of 30
            // s is reached after 3000 of them.
            busy_time += std::chrono::steady_clock::now() - started + pause_between_steps;
            if (busy_time >= busy_limit)
                return std::unexpected(std::string("database is locked"));
        }
        std::this_thread::sleep_for(pause_between_steps);
    }
}

void remove_quietly(fs::path const& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

std::expected<void, std::string> import_from(
    fs::path const& data_folder, fs::path const& older, std::chrono::milliseconds busy_limit)
{
    if (auto created = create_private_folder(data_folder); !created)
        return std::unexpected(created.error());
    auto source = Database::open(older.string(), OpenMode::ReadOnly);
    if (!source)
        return std::unexpected(source.error().message);

    fs::path const target = data_folder / "zelvo.import.db";
    // An import that was cut short may have left this file behind.
    remove_quietly(target);
    // Created before SQLite opens it, so that SQLite finds an existing file and does not choose
    // the permissions itself.
    if (auto file = create_private_file(target); !file)
        return std::unexpected(file.error());
    // The lambda ends the destination's lifetime, so its connection is gone before the file is
    // removed or renamed below.
    auto copied = [&]() -> std::expected<void, std::string> {
        auto destination = Database::open(target.string(), OpenMode::ReadWriteCreate);
        if (!destination)
            return std::unexpected(destination.error().message);
        return copy_main(*destination, *source, busy_limit);
    }();
    if (!copied) {
        remove_quietly(target);
        return copied;
    }

    fs::path const database = data_folder / "zelvo.db";
    // Side files left by an earlier database of this name would be taken by SQLite as belonging to
    // the new one, so they go before the rename.
    for (char const* suffix : { "-wal", "-shm", "-journal" })
        remove_quietly(fs::path(database.string() + suffix));
    std::error_code error;
    // Both names are in one folder, so the rename is a single step and no half-copied "zelvo.db"
    // can be seen.
    fs::rename(target, database, error);
    if (error) {
        remove_quietly(target);
        return std::unexpected(error.message());
    }
    return {};
}

// Only a database that is certainly not there is replaced; a folder that
// cannot be looked into must not lead to overwriting what it holds.
bool is_missing(fs::path const& file)
{
    struct stat info { };
    return ::stat(file.c_str(), &info) != 0 && errno == ENOENT;
}

} // namespace

void import_older_data(fs::path const& data_folder, std::optional<fs::path> const& older_database,
    std::chrono::milliseconds busy_limit)
{
    if (!older_database || !is_missing(data_folder / "zelvo.db"))
        return;
    std::error_code error;
    if (!fs::exists(*older_database, error) || error)
        return;
    if (auto imported = import_from(data_folder, *older_database, busy_limit); !imported) {
        diagnostic("Zelvo: could not import the Electron data ({}); starting empty", imported.error());
        return;
    }
    diagnostic("Zelvo: imported a copy of the Electron data from {}", older_database->string());
}

} // namespace zelvo
