/*
 * Turns a data folder into a loaded store: import, open, load, then removal of old rows. The open
 * sorts its failures into three classes: busy is tried again after a growing pause, damaged leads
 * to a new database, and anything else ends the start. Failures up to and including the load are
 * returned as text, while a failed retention delete is passed over.
 */
#include "startup/open_data.hpp"

#include "os/clock.hpp"
#include "os/log.hpp"
#include "startup/older_data.hpp"
#include "store/database.hpp"
#include "store/expiry.hpp"

#include <array>
#include <limits>
#include <string_view>

namespace zelvo {

namespace {

namespace fs = std::filesystem;

// The pauses between six tries are 300, 600, 900, 1200 and 1500 ms, 4.5 s in all, on top of what
// the tries themselves take.
constexpr int open_attempts = 6;
constexpr auto retry_step = std::chrono::milliseconds(300);
constexpr int64_t day_ms = 86'400'000;

// The damaged file and its side files go aside under one name, as the
// failed open left them (see open_database). The "-journal" file stays: a hot
// one was already rolled back by that open, and SQLite drops a stale one.
std::expected<Database, std::string> recover_damaged(fs::path const& data_folder, DbFailure const& failure)
{
    fs::path const database = data_folder / "zelvo.db";
    // The time in the name keeps an earlier damaged copy from being replaced. The suffix goes
    // after ".db" because SQLite looks for side files under the main file's full name plus the
    // suffix.
    std::string const kept = (data_folder / fmt::format("zelvo.corrupt-{}.db", now_ms())).string();
    for (std::string_view suffix : { "", "-wal", "-shm" }) {
        std::error_code error;
        fs::rename(database.string() + std::string(suffix), kept + std::string(suffix), error);
        // A side file is often absent, which is fine. Any other failure stops here, before a new
        // database could be opened beside remains of the old one.
        if (error && error != std::errc::no_such_file_or_directory)
            return std::unexpected(
                "Zelvo's database is damaged and could not be moved aside: " + error.message());
    }
    diagnostic("Zelvo: database damaged ({}); kept as {}", failure.text, kept);
    // Tried once, without sorting the failure again, so repeated damage cannot lead to a loop.
    auto fresh = open_database(database);
    if (!fresh)
        return std::unexpected(std::string("Zelvo cannot open a new database"));
    return std::move(*fresh);
}

// Subtraction that stays inside the signed range.
int64_t minus(int64_t now, int64_t span)
{
    // The test adds to the minimum instead of subtracting from `now`, so it cannot overflow for a
    // span of zero or more. With `now` 5 above the minimum and a span of 10, the result is the
    // minimum.
    return now < std::numeric_limits<int64_t>::min() + span ? std::numeric_limits<int64_t>::min()
                                                            : now - span;
}

} // namespace

std::expected<Database, std::string> open_with_retries(
    fs::path const& data_folder, Sleep const& sleep, DatabaseOptions const& options)
{
    fs::path const database = data_folder / "zelvo.db";
    for (int attempt = 1;; ++attempt) {
        auto opened = open_database(database, options);
        if (opened)
            return std::move(*opened);
        DbFailure const& failure = opened.error();
        switch (failure.failure_class) {
        case FailureClass::Damaged:
            return recover_damaged(data_folder, failure);
        case FailureClass::Other:
            return std::unexpected("Zelvo cannot open its database: " + failure.text);
        case FailureClass::Busy:
            if (attempt == open_attempts)
                return std::unexpected(
                    "Zelvo's database is in use by another program (" + failure.text + ")");
            sleep(retry_step * attempt);
            break;
        }
    }
}

void apply_retention(Database& connection, int64_t now)
{
    struct Deletion {
        std::string_view sql;
        int64_t before;
    };
    // The comparisons are strict, so a row exactly 90 days old stays. The 90 days are
    // 7,776,000,000 ms, too large for 32 bits, hence the 64-bit day length. Notices carry their
    // own end time and are compared with `now` directly.
    std::array const deletions {
        Deletion { "DELETE FROM ledger WHERE at < ?", minus(now, 90 * day_ms) },
        Deletion { "DELETE FROM filtered WHERE at < ?", minus(now, 7 * day_ms) },
        Deletion { "DELETE FROM signals WHERE at < ?", minus(now, 90 * day_ms) },
        Deletion { "DELETE FROM ai_runs WHERE at < ?", minus(now, 90 * day_ms) },
        Deletion { "DELETE FROM notices WHERE expires_at < ?", now },
    };
    for (auto const& deletion : deletions) {
        auto statement = connection.prepare(deletion.sql);
        // A statement that cannot be prepared or bound skips its own table; the remaining deletes
        // still run.
        if (!statement || !statement->bind(1, deletion.before))
            continue;
        (void)statement->run();
    }
}

std::expected<Store, std::string> open_data(fs::path const& data_folder, DataOptions const& options)
{
    // Must come before the open, which creates "zelvo.db" and would leave the import nothing to
    // do.
    import_older_data(data_folder, options.older_database, options.import_busy_limit);
    auto connection = open_with_retries(data_folder, options.sleep, options.database);
    if (!connection)
        return std::unexpected(connection.error());

    Store store;
    store.settings = read_settings(nlohmann::json::object());
    // load_store is given the store alone, so the connection has to be in place before the call.
    store.connection = std::move(*connection);
    store.database_path = data_folder / "zelvo.db";
    if (auto loaded = load_store(store, now_ms()); !loaded)
        return std::unexpected(loaded.error());
    apply_retention(store.connection, now_ms());
    expire_suggestions(store, now_ms());
    return store;
}

} // namespace zelvo
