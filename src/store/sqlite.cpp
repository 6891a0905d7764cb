/*
 * Carries each call to SQLite and turns failing result codes into SqliteError values through
 * error_of, which copies the message at once. Connections, statements and backups have a single
 * owner; moving one out leaves a null handle, so the emptied object's destructor does nothing.
 * Work usually runs from Database::open to cached, then bind, step and the column readers, until
 * the CachedStatement ends and give_back resets the statement and stores it again. The cache has
 * no lock of its own, so a connection and its guards belong to one thread at a time. The process
 * shares only the one-time configuration and the serial counter.
 */
#include "store/sqlite.hpp"

#include <atomic>
#include <mutex>
#include <sqlite3.h>
#include <utility>

namespace zelvo {

namespace {

SqliteError error_of(sqlite3* connection, int code)
{
    if (!connection)
        return SqliteError { code, sqlite3_errstr(code) };
    // Calls answer only the primary code unless extended codes are switched on;
    // the connection still knows the extended one.
    int extended = sqlite3_extended_errcode(connection);
    // The connection's code replaces the given one only when both share the low byte. For example,
    // 5 (SQLITE_BUSY) becomes 517 (SQLITE_BUSY_SNAPSHOT), since 517 & 0xff is 5; an unrelated code
    // leaves 5 as it was.
    if ((extended & 0xff) == (code & 0xff))
        code = extended;
    char const* message = sqlite3_errmsg(connection);
    return SqliteError { code, message ? message : sqlite3_errstr(code) };
}

SqliteError error_of(sqlite3_stmt* statement, int code)
{
    // An empty Statement has no connection to ask, so its error gets SQLite's generic text for the
    // code.
    return error_of(statement ? sqlite3_db_handle(statement) : nullptr, code);
}

// SQLite keeps process-wide counts of its memory under a lock that every
// allocation takes, unless told otherwise before its first use. Nothing here
// reads the counts. When SQLite was started already, it refuses, harmlessly.
void configure_sqlite_once()
{
    static std::once_flag once;
    // sqlite3_config is not thread-safe, so one thread makes the call while others opening at the
    // same moment wait for it.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

SqlResult<void> check_bind(sqlite3_stmt* statement, int code)
{
    if (code == SQLITE_OK)
        return {};
    return std::unexpected(error_of(statement, code));
}

ColumnType column_type_of(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return ColumnType::Integer;
    case SQLITE_FLOAT:
        return ColumnType::Float;
    case SQLITE_TEXT:
        return ColumnType::Text;
    case SQLITE_BLOB:
        return ColumnType::Blob;
    default:
        return ColumnType::Null;
    }
}

std::string_view text_of(unsigned char const* text, int bytes)
{
    // SQLite answers a null pointer for NULL, so NULL and an empty text look alike here; the
    // column type tells them apart.
    if (!text)
        return {};
    return { reinterpret_cast<char const*>(text), static_cast<size_t>(bytes) };
}

} // namespace

ColumnType ColumnValue::type() const
{
    return column_type_of(sqlite3_value_type(m_value));
}

int64_t ColumnValue::int64() const
{
    return sqlite3_value_int64(m_value);
}

double ColumnValue::real() const
{
    return sqlite3_value_double(m_value);
}

std::string_view ColumnValue::text() const
{
    // The text first: converting to it can change the length in bytes.
    unsigned char const* text = sqlite3_value_text(m_value);
    return text_of(text, sqlite3_value_bytes(m_value));
}

Statement::Statement(Statement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test a self-assignment would finalize the statement and then keep the dangling
    // handle.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

SqlResult<void> Statement::bind(int index, int64_t value)
{
    return check_bind(m_statement, sqlite3_bind_int64(m_statement, index, value));
}

SqlResult<void> Statement::bind(int index, double value)
{
    return check_bind(m_statement, sqlite3_bind_double(m_statement, index, value));
}

SqlResult<void> Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so the caller's buffer
    // may go away right after.
    return check_bind(m_statement,
        sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

SqlResult<void> Statement::bind(int index, BorrowedText value)
{
    // A null pointer would bind NULL rather than an empty text.
    char const* text = value.text.data() ? value.text.data() : "";
    return check_bind(m_statement,
        sqlite3_bind_text64(m_statement, index, text, value.text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

SqlResult<void> Statement::bind(int index, std::nullptr_t)
{
    return check_bind(m_statement, sqlite3_bind_null(m_statement, index));
}

SqlResult<bool> Statement::step()
{
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return std::unexpected(error_of(m_statement, code));
}

SqlResult<void> Statement::run()
{
    // Any rows are stepped over and dropped. The statement is not reset at the end, so it must be
    // reset before it is bound again, or SQLite refuses the bind with SQLITE_MISUSE.
    for (;;) {
        auto row = step();
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            return {};
    }
}

void Statement::reset()
{
    // The ignored result only repeats the failure of the last step, which step has already
    // reported.
    sqlite3_reset(m_statement);
    // A reset alone keeps the bindings. Clearing them drops pointers to borrowed texts that may
    // soon be gone, and makes parameters left unbound in the next run read as NULL.
    sqlite3_clear_bindings(m_statement);
}

int Statement::column_count() const
{
    return sqlite3_column_count(m_statement);
}

int Statement::column_index(std::string_view name) const
{
    int count = column_count();
    // The comparison is case-sensitive, and of several columns with the same name the leftmost
    // wins.
    for (int i = 0; i < count; ++i) {
        char const* column = sqlite3_column_name(m_statement, i);
        if (column && name == column)
            return i;
    }
    return -1;
}

ColumnType Statement::column_type(int column) const
{
    return column_type_of(sqlite3_column_type(m_statement, column));
}

int64_t Statement::column_int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double Statement::column_double(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::string_view Statement::column_text(int column) const
{
    // The length is asked for after the text, for the same reason as in ColumnValue::text.
    unsigned char const* text = sqlite3_column_text(m_statement, column);
    return text_of(text, sqlite3_column_bytes(m_statement, column));
}

ColumnValue Statement::column(int column) const
{
    return ColumnValue(sqlite3_column_value(m_statement, column));
}

CachedStatement::~CachedStatement()
{
    // A moved-from guard holds an empty statement and returns nothing, so only the last holder
    // gives it back.
    if (m_database && m_statement)
        m_database->give_back(std::move(m_sql), std::move(m_statement));
}

SqlResult<Database> Database::open(std::string const& path, OpenMode mode)
{
    // SQLite reads the path up to its first NUL, so "a.db", a NUL and "x" would silently open
    // "a.db".
    if (path.find('\0') != std::string::npos)
        return std::unexpected(SqliteError { 0, "the database path holds a NUL character" });
    // This must come before the open, which starts the library and so ends the time for
    // configuring it.
    configure_sqlite_once();
    int flags = mode == OpenMode::ReadOnly
        ? SQLITE_OPEN_READONLY
        : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    // SQLite hands out a handle even when the open fails; it must be closed.
    Database database(handle);
    // The error is built before `database` goes out of scope and closes the handle that owns the
    // message.
    if (code != SQLITE_OK)
        return std::unexpected(error_of(handle, code));
    // SQLite leaves the handle null when it has no memory for one. The cast picks the connection
    // overload of error_of, as a bare nullptr would fit both.
    if (!handle)
        return std::unexpected(error_of(static_cast<sqlite3*>(nullptr), SQLITE_NOMEM));
    return database;
}

Database::Database(sqlite3* connection)
    : m_connection(connection)
{
    static std::atomic<uint64_t> opened { 0 };
    // The first connection gets 1, so 0 stays free for a default-constructed or moved-from
    // Database and matches no opened one.
    m_serial = ++opened;
}

Database::Database(Database&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
    , m_serial(std::exchange(other.m_serial, 0))
    , m_cache(std::move(other.m_cache))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        // Cached statements are finalized before the close; with any left, sqlite3_close_v2 would
        // keep the connection alive until the last of them is gone.
        m_cache.clear();
        sqlite3_close_v2(m_connection);
        m_connection = std::exchange(other.m_connection, nullptr);
        m_serial = std::exchange(other.m_serial, 0);
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

Database::~Database()
{
    m_cache.clear();
    sqlite3_close_v2(m_connection);
}

void Database::keep_files_on_close()
{
    if (!m_connection)
        return;
    // Without a checkpoint the close never writes into the database file nor
    // deletes the log; the persistent log is the second guard should a
    // checkpoint run anyway.
    int on = 1;
    sqlite3_db_config(m_connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_file_control(m_connection, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
}

SqlResult<void> Database::set_busy_timeout(int ms)
{
    // A value of zero or less turns waiting off, so a held lock is reported as busy at once.
    int code = sqlite3_busy_timeout(m_connection, ms);
    if (code != SQLITE_OK)
        return std::unexpected(error_of(m_connection, code));
    return {};
}

SqlResult<void> Database::exec(std::string_view sql)
{
    // A view need not end in NUL, which sqlite3_exec relies on, hence the copy.
    std::string text(sql);
    // Execution stops at the first failing statement; the effects of earlier ones stay unless a
    // surrounding transaction is rolled back.
    int code = sqlite3_exec(m_connection, text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return std::unexpected(error_of(m_connection, code));
    return {};
}

SqlResult<Statement> Database::prepare(std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in the text is compiled. The persistent flag tells SQLite that the
    // statement will be kept and reused for long.
    int code = sqlite3_prepare_v3(m_connection, sql.data(), static_cast<int>(sql.size()),
        SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(error_of(m_connection, code));
    }
    // Text holding only spaces or comments compiles without error to no statement at all.
    if (!statement)
        return std::unexpected(SqliteError { 0, "empty SQL statement" });
    return Statement(statement);
}

SqlResult<CachedStatement> Database::cached(std::string_view sql)
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->sql == sql) {
            // A borrowed statement leaves the list, so asking for the same text again meanwhile
            // prepares a second one instead of disturbing the first one's rows and bindings.
            Statement statement = std::move(it->statement);
            m_cache.erase(it);
            return CachedStatement(*this, std::string(sql), std::move(statement));
        }
    }
    auto statement = prepare(sql);
    if (!statement)
        return std::unexpected(statement.error());
    return CachedStatement(*this, std::string(sql), std::move(*statement));
}

void Database::give_back(std::string sql, Statement statement)
{
    // This also ends a read left at a row, as after a single step of a query, which would
    // otherwise hold its read transaction open while cached.
    statement.reset();
    // The same text borrowed twice at once comes back twice; one copy is enough.
    std::erase_if(m_cache, [&](CacheEntry const& entry) { return entry.sql == sql; });
    // The text is moved only now because the removal above still compares against it. With 16
    // other entries cached, this makes 17 and the loop finalizes the one at the back.
    m_cache.push_front(CacheEntry { std::move(sql), std::move(statement) });
    while (m_cache.size() > statement_cache_capacity)
        m_cache.pop_back();
}

SqliteError Database::last_error() const
{
    return error_of(m_connection, m_connection ? sqlite3_extended_errcode(m_connection) : SQLITE_MISUSE);
}

int64_t Database::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(m_connection);
}

int Database::changes() const
{
    return sqlite3_changes(m_connection);
}

SqlResult<Backup> Backup::start(Database& destination, Database& source)
{
    sqlite3_backup* backup = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    // SQLite records a failed start on the destination connection, even when the source is the
    // cause.
    if (!backup)
        return std::unexpected(destination.last_error());
    return Backup(backup, destination.handle());
}

Backup::Backup(Backup&& other) noexcept
    : m_backup(std::exchange(other.m_backup, nullptr))
    , m_destination(other.m_destination)
{
}

Backup::~Backup()
{
    // Finishing also abandons an incomplete copy and rolls back what was written to the
    // destination.
    if (m_backup)
        sqlite3_backup_finish(m_backup);
}

SqlResult<Backup::Step> Backup::step(int pages)
{
    int code = sqlite3_backup_step(m_backup, pages);
    // Masking lets extended codes such as 517 count as busy too. With an unchanged source of 250
    // pages, three calls of step(100) answer Copied, Copied and Done; a negative count copies all
    // that remain.
    switch (code & 0xff) {
    case SQLITE_OK:
        return Step::Copied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Step::Busy;
    case SQLITE_DONE:
        return Step::Done;
    default:
        // The failure may belong to either connection; only a destination that
        // recorded this very code has a more telling message.
        if (sqlite3_errcode(m_destination) == (code & 0xff))
            return std::unexpected(error_of(m_destination, code));
        return std::unexpected(SqliteError { code, sqlite3_errstr(code) });
    }
}

std::string_view sqlite_version()
{
    return sqlite3_libversion();
}

} // namespace zelvo
