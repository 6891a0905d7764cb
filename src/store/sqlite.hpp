#pragma once

// A thin RAII layer over the SQLite C API: a connection, its statements and a
// small statement cache. Every failure comes back as a value carrying SQLite's
// own result code and message.

#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_backup;
struct sqlite3_value;

namespace zelvo {

struct SqliteError {
    // SQLite's extended result code; 0 for a condition this layer detects itself.
    int code { 0 };
    std::string message;

    int primary_code() const { return code & 0xff; }
};

template<typename T> using SqlResult = std::expected<T, SqliteError>;

enum class ColumnType { Integer, Float, Text, Blob, Null };

// A text that SQLite reads where it lies instead of copying it. It must stay
// alive and unchanged until its parameter is bound again or the statement is
// reset.
struct BorrowedText {
    std::string_view text;
};

// One column of a statement's current row, looked up once: read its type
// first, then the value of that type. Valid until the next step, reset or
// finalisation of the statement, and only on the thread that steps it.
class ColumnValue {
public:
    explicit ColumnValue(sqlite3_value* value)
        : m_value(value)
    {
    }

    ColumnType type() const;
    int64_t int64() const;
    double real() const;
    std::string_view text() const;

private:
    sqlite3_value* m_value;
};

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    ~Statement();

    sqlite3_stmt* handle() const { return m_statement; }
    explicit operator bool() const { return m_statement != nullptr; }

    // Parameters are numbered from 1, as in SQLite.
    SqlResult<void> bind(int index, int64_t value);
    SqlResult<void> bind(int index, double value);
    SqlResult<void> bind(int index, std::string_view value);
    SqlResult<void> bind(int index, char const* value) { return bind(index, std::string_view(value)); }
    SqlResult<void> bind(int index, BorrowedText value);
    SqlResult<void> bind(int index, std::nullptr_t);
    template<typename T> SqlResult<void> bind(int index, std::optional<T> const& value)
    {
        if (!value)
            return bind(index, nullptr);
        return bind(index, *value);
    }
    // Binds every argument in order, starting at parameter 1.
    template<typename... Args> SqlResult<void> bind_all(Args const&... args)
    {
        int index = 0;
        SqlResult<void> result;
        ((result = result ? bind(++index, args) : result), ...);
        return result;
    }

    // True when a row is ready, false when the statement is done.
    SqlResult<bool> step();
    // Steps until done, for statements that answer no rows.
    SqlResult<void> run();
    void reset();

    int column_count() const;
    // Index of the result column with this name, or -1.
    int column_index(std::string_view name) const;
    ColumnType column_type(int column) const;
    int64_t column_int64(int column) const;
    double column_double(int column) const;
    // Valid until the next step, reset or finalisation.
    std::string_view column_text(int column) const;
    // The column's type and value together, for reading many columns of many rows.
    ColumnValue column(int column) const;

private:
    sqlite3_stmt* m_statement { nullptr };
};

class Database;

// A statement borrowed from the connection's cache; it goes back, reset, when
// this guard ends.
class CachedStatement {
public:
    CachedStatement(Database& database, std::string sql, Statement statement)
        : m_database(&database)
        , m_sql(std::move(sql))
        , m_statement(std::move(statement))
    {
    }
    CachedStatement(CachedStatement&&) noexcept = default;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    Statement* operator->() { return &m_statement; }
    Statement& operator*() { return m_statement; }

private:
    Database* m_database;
    std::string m_sql;
    Statement m_statement;
};

enum class OpenMode {
    // Read-write, created when missing, URI names accepted, no per-connection
    // mutex: the connection is only used under the caller's own lock.
    ReadWriteCreate,
    ReadOnly,
};

class Database {
public:
    static constexpr size_t statement_cache_capacity = 16;

    // A connection to the file at `path` (UTF-8). SQLite's own error when it
    // cannot be opened; the half-opened handle is closed again.
    static SqlResult<Database> open(std::string const& path, OpenMode mode);

    Database() = default;
    explicit Database(sqlite3* connection);
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(Database const&) = delete;
    Database& operator=(Database const&) = delete;
    ~Database();

    sqlite3* handle() const { return m_connection; }
    // Tells this connection from every other the process opened, even one
    // that got the same handle's address later.
    uint64_t serial() const { return m_serial; }
    explicit operator bool() const { return m_connection != nullptr; }

    // SQLite's sleeping busy handler, waiting up to `ms` for a lock.
    SqlResult<void> set_busy_timeout(int ms);
    // Makes the close leave the files as they are: no checkpoint of the
    // log into the database file, and the "-wal" and "-shm" files kept.
    void keep_files_on_close();
    // Runs one or more statements that answer no rows.
    SqlResult<void> exec(std::string_view sql);
    SqlResult<Statement> prepare(std::string_view sql);
    // A prepared statement from the cache of up to 16, least recently used dropped first.
    SqlResult<CachedStatement> cached(std::string_view sql);

    // The error of the last failed call on this connection.
    SqliteError last_error() const;
    int64_t last_insert_rowid() const;
    int changes() const;

private:
    friend class CachedStatement;
    void give_back(std::string sql, Statement statement);

    struct CacheEntry {
        std::string sql;
        Statement statement;
    };
    sqlite3* m_connection { nullptr };
    uint64_t m_serial { 0 };
    std::list<CacheEntry> m_cache; // most recently used first
};

// SQLite's online backup of one connection's "main" into another's. Both
// connections must outlive it.
class Backup {
public:
    enum class Step {
        Copied, // pages were copied; more remain
        Busy, // the source or the destination was busy or locked; try again
        Done,
    };

    static SqlResult<Backup> start(Database& destination, Database& source);

    Backup(Backup&& other) noexcept;
    Backup& operator=(Backup&&) = delete;
    Backup(Backup const&) = delete;
    Backup& operator=(Backup const&) = delete;
    ~Backup();

    // Copies up to `pages` pages.
    SqlResult<Step> step(int pages);

private:
    Backup(sqlite3_backup* backup, sqlite3* destination)
        : m_backup(backup)
        , m_destination(destination)
    {
    }
    sqlite3_backup* m_backup;
    sqlite3* m_destination;
};

// The version of the SQLite library in use, e.g. "3.40.1".
std::string_view sqlite_version();

} // namespace zelvo
