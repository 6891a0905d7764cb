#include "store/database.hpp"

#include "os/private_files.hpp"
#include "store/schema.hpp"
#include "text/utf8.hpp"

#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo {

namespace {

using Opened = std::expected<void, DbFailure>;

std::unexpected<DbFailure> failure(SqliteError const& error)
{
    return std::unexpected(sqlite_error_text(error));
}

// SQLite would create the file readable by everyone (less the umask); the side
// files it makes later take the main file's mode, so setting it here covers all.
void create_database_file(std::string const& path)
{
    // A URI names its file only once SQLite has parsed it; ":memory:" and the
    // empty name are SQLite's own databases, never files.
    if (path.empty() || path == ":memory:" || path.starts_with("file:"))
        return;
    // A failure means the file is already there, or SQLite will say why it cannot be created.
    (void)create_new_private_file(path);
}

// The first column of the first row, when it is text.
SqlResult<std::optional<std::string>> first_text(Database& database, std::string_view sql)
{
    auto statement = database.prepare(sql);
    if (!statement)
        return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return std::unexpected(SqliteError { 0, "the database answered no row to " + std::string(sql) });
    if (statement->column_type(0) != ColumnType::Text)
        return std::nullopt;
    return std::string(statement->column_text(0));
}

// Reads rows of "PRAGMA table_info" until one names `column`. A row SQLite
// fails to deliver ends the read: the column then counts as missing.
bool has_column(Statement& table_info, std::string_view column)
{
    for (;;) {
        auto row = table_info.step();
        if (!row || !*row)
            return false;
        if (table_info.column_type(1) == ColumnType::Text && table_info.column_text(1) == column)
            return true;
    }
}

Opened run(Database& database, std::string_view sql)
{
    if (auto done = database.exec(sql); !done)
        return failure(done.error());
    return {};
}

Opened tune_and_check(Database& database, std::chrono::milliseconds busy_timeout)
{
    if (auto set = database.set_busy_timeout(static_cast<int>(busy_timeout.count())); !set)
        return failure(set.error());
    // The answer is the mode SQLite could use; a file that cannot have a log
    // simply goes on in it. A file that is no database fails here already.
    if (auto mode = first_text(database, "PRAGMA journal_mode = WAL"); !mode)
        return failure(mode.error());
    if (auto synchronous = run(database, "PRAGMA synchronous = FULL"); !synchronous)
        return synchronous;
    auto check = first_text(database, "PRAGMA quick_check");
    if (!check)
        return failure(check.error());
    if (*check != "ok")
        return std::unexpected(DbFailure { FailureClass::Damaged, "integrity check failed" });
    return {};
}

Opened add_task_columns(Database& database)
{
    auto table_info = database.prepare("PRAGMA table_info(tasks)");
    if (!table_info)
        return failure(table_info.error());
    std::set<std::string, std::less<>> present;
    for (;;) {
        auto row = table_info->step();
        if (!row || !*row)
            break;
        if (table_info->column_type(1) == ColumnType::Text)
            present.emplace(table_info->column_text(1));
    }
    for (auto const& column : added_task_columns) {
        if (present.contains(column.name))
            continue;
        std::string sql = "ALTER TABLE tasks ADD COLUMN ";
        sql.append(column.name).append(" ").append(column.type);
        if (auto added = run(database, sql); !added)
            return added;
    }
    return {};
}

Opened add_column_unless(
    Database& database, std::string_view table_info_sql, bool (*has)(Statement&), std::string_view alter)
{
    auto table_info = database.prepare(table_info_sql);
    if (!table_info)
        return failure(table_info.error());
    if (has(*table_info))
        return {};
    return run(database, alter);
}

Opened migrate(Database& database)
{
    if (auto created = run(database, schema_batch); !created)
        return created;
    if (auto added = add_task_columns(database); !added)
        return added;
    if (auto added = add_column_unless(
            database, "PRAGMA table_info(signals)", has_source_id_column, add_signals_source_id);
        !added)
        return added;
    if (auto added
        = add_column_unless(database, "PRAGMA table_info(ledger)", has_outside_column, add_ledger_outside);
        !added)
        return added;
    return run(database, migration_batch);
}

} // namespace

std::expected<Database, DbFailure> open_database(
    std::filesystem::path const& path, DatabaseOptions const& options)
{
    std::string const& text = path.native();
    if (text.find('\0') != std::string::npos)
        return failure(SqliteError { 0, "the database path holds a NUL character" });
    if (!is_valid_utf8(text))
        return failure(SqliteError { 0, "the database path is not valid UTF-8" });

    create_database_file(text);
    auto opened = Database::open(text, OpenMode::ReadWriteCreate);
    if (!opened)
        return failure(opened.error());
    // On every failure below, `database` closes the connection as it goes out
    // of scope, after the statements of the failed step are finalised.
    Database database = std::move(*opened);
    Opened ready = tune_and_check(database, options.busy_timeout);
    if (ready)
        ready = migrate(database);
    if (!ready) {
        // A damaged file must go aside as it was: a checkpoint on close would
        // write the log into it, and the last close would delete the log.
        database.keep_files_on_close();
        return std::unexpected(ready.error());
    }
    return database;
}

DbFailure sqlite_error_text(SqliteError const& error)
{
    FailureClass failure_class = FailureClass::Other;
    if (error.code != 0) {
        switch (error.primary_code()) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            failure_class = FailureClass::Busy;
            break;
        case 11: // SQLITE_CORRUPT
        case 26: // SQLITE_NOTADB
            failure_class = FailureClass::Damaged;
            break;
        default:
            break;
        }
    }
    return DbFailure { failure_class, error.message };
}

bool has_source_id_column(Statement& table_info)
{
    return has_column(table_info, "source_id");
}

bool has_outside_column(Statement& table_info)
{
    return has_column(table_info, "outside");
}

} // namespace zelvo
