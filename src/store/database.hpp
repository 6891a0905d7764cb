#pragma once

// The database file: opening and tuning the connection, the schema and its
// migrations, and the classes of failure the start-up acts on.

#include "store/sqlite.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace zelvo {

enum class FailureClass {
    Busy, // wait and try again
    Damaged, // move the file aside and start a new one
    Other, // give up
};

struct DbFailure {
    FailureClass failure_class { FailureClass::Other };
    std::string text;
};

struct DatabaseOptions {
    // How long a statement waits for another program's lock before it is busy.
    std::chrono::milliseconds busy_timeout { std::chrono::seconds(3) };
};

// Opens (creating when missing) the database at `path`, checks it, and brings
// its schema up to date. The connection is closed again on any failure,
// without a checkpoint and keeping the "-wal" and "-shm" files.
[[nodiscard]] std::expected<Database, DbFailure> open_database(
    std::filesystem::path const& path, DatabaseOptions const& options = {});

DbFailure sqlite_error_text(SqliteError const& error);

// Given a prepared "PRAGMA table_info(...)" statement.
bool has_source_id_column(Statement& table_info);
bool has_outside_column(Statement& table_info);

} // namespace zelvo
