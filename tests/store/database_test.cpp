/*
 * Exercises open_database and the checks beside it, mostly against real files in temporary
 * folders. A typical test shapes or fills a file through one connection, closes it by leaving a
 * scope, opens the path again through open_ok or expect_failure, and reads the outcome back with
 * SQL. The query helpers turn each cell into optional text, so tables, column lists and index
 * lists compare as plain vectors. Failed opens are judged by class and message, and some damaged
 * files also by unchanged bytes and closed descriptors.
 */
#include "store/database.hpp"
#include "support/crashed_database.hpp"
#include "support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zelvo {
namespace {

using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// Runs one statement and returns its rows as text, with an empty optional for SQL NULL. A failed
// prepare or step is recorded as a test failure and ends the read with the rows gathered so far,
// so the caller still gets a usable vector.
std::vector<Row> query(Database& database, std::string_view sql)
{
    std::vector<Row> rows;
    auto statement = database.prepare(sql);
    EXPECT_TRUE(statement) << sql << ": " << statement.error().message;
    if (!statement)
        return rows;
    for (;;) {
        auto more = statement->step();
        EXPECT_TRUE(more) << sql << ": " << more.error().message;
        // Stops on a failed step as well as on a successful one that holds false because no row is
        // left. The order matters: *more may be read only once more is known to hold a value.
        if (!more || !*more)
            return rows;
        Row row;
        for (int i = 0; i < statement->column_count(); ++i) {
            switch (statement->column_type(i)) {
            case ColumnType::Null:
                row.emplace_back();
                break;
            case ColumnType::Integer:
                row.emplace_back(std::to_string(statement->column_int64(i)));
                break;
            case ColumnType::Float:
                // std::to_string prints six decimals, so a REAL of 2.5 arrives as "2.500000".
                row.emplace_back(std::to_string(statement->column_double(i)));
                break;
            case ColumnType::Text:
                row.emplace_back(std::string(statement->column_text(i)));
                break;
            case ColumnType::Blob:
                row.emplace_back("<blob>");
                break;
            }
        }
        rows.push_back(std::move(row));
    }
}

// No rows, a NULL cell and a failed query all come back as an empty optional; use query() where
// they must be told apart.
Value value_of(Database& database, std::string_view sql)
{
    auto rows = query(database, sql);
    if (rows.empty() || rows[0].empty())
        return std::nullopt;
    return rows[0][0];
}

std::vector<std::string> first_column(Database& database, std::string_view sql)
{
    std::vector<std::string> values;
    for (auto const& row : query(database, sql))
        values.push_back(row.at(0).value_or("NULL"));
    return values;
}

// "name TYPE[ NOT NULL][ DEFAULT x][ PK n]" for each column, in table order.
std::vector<std::string> columns_of(Database& database, std::string const& table)
{
    std::vector<std::string> columns;
    for (auto const& row : query(database, "PRAGMA table_info(" + table + ")")) {
        std::string column = *row[1] + " " + *row[2];
        if (row[3] == "1")
            column += " NOT NULL";
        if (row[4])
            column += " DEFAULT " + *row[4];
        // pk is 0 outside the primary key and otherwise the column's place within it, counted from
        // 1: in ledger, source gives PK 1 and source_id PK 2.
        if (row[5] != "0")
            column += " PK " + *row[5];
        columns.push_back(column);
    }
    return columns;
}

// "name ON table (columns)[ UNIQUE]" for every index of the file, by name.
std::vector<std::string> indexes_of(Database& database)
{
    std::vector<std::string> indexes;
    for (auto const& table : first_column(database, "SELECT name FROM sqlite_schema WHERE type = 'table'")) {
        for (auto const& index : query(database, "PRAGMA index_list(" + table + ")")) {
            std::string columns;
            for (auto const& name :
                first_column(database, "SELECT name FROM pragma_index_info('" + *index[1] + "')"))
                columns += (columns.empty() ? "" : ", ") + name;
            indexes.push_back(
                *index[1] + " ON " + table + " (" + columns + ")" + (index[2] == "1" ? " UNIQUE" : ""));
        }
    }
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// Cannot abort the calling test, so a failed open is recorded and a default Database returned.
// Callers need ASSERT_TRUE(database) before they run any SQL.
Database open_ok(std::filesystem::path const& path)
{
    auto database = open_database(path);
    EXPECT_TRUE(database) << database.error().text;
    return database ? std::move(*database) : Database();
}

// ASSERT_FALSE returns from this helper alone, so the calling test goes on even if the open
// wrongly succeeded. It does keep error() from being read on a successful result.
void expect_failure(std::filesystem::path const& path, FailureClass expected, std::string const& text)
{
    auto database = open_database(path);
    ASSERT_FALSE(database) << path;
    EXPECT_EQ(database.error().failure_class, expected) << path;
    EXPECT_EQ(database.error().text, text) << path;
}

// A plain connection, for shaping a file the way an older release left it.
Database connect(std::filesystem::path const& path)
{
    auto database = Database::open(path.string(), OpenMode::ReadWriteCreate);
    EXPECT_TRUE(database) << database.error().message;
    return database ? std::move(*database) : Database();
}

void exec(Database& database, std::string_view sql)
{
    auto done = database.exec(sql);
    EXPECT_TRUE(done) << sql << ": " << done.error().message;
}

// Order is part of the check, for new and upgraded files alike. The first twelve entries are those
// of first_tasks; the later ones follow at the end, where SQLite's ADD COLUMN puts them. A new
// column belongs last here if old files are to reach the same layout.
std::vector<std::string> const task_columns {
    "id TEXT PK 1",
    "title TEXT NOT NULL",
    "grp TEXT NOT NULL",
    "source TEXT NOT NULL",
    "source_id TEXT",
    "url TEXT",
    "done INTEGER NOT NULL DEFAULT 0",
    "created_at INTEGER NOT NULL",
    "done_at INTEGER",
    "deleted_at INTEGER",
    "parent_id TEXT",
    "position REAL NOT NULL DEFAULT 0",
    "hint TEXT",
    "reason TEXT",
    "source_title TEXT",
    "renamed INTEGER NOT NULL DEFAULT 0",
    "titled_by TEXT",
    "notes TEXT",
    "source_text TEXT",
    "open_ref TEXT",
    "sender TEXT",
    "remind_at INTEGER",
    "reminded_at INTEGER",
    "priority INTEGER NOT NULL DEFAULT 0",
};

std::vector<std::string> const signals_columns {
    "id INTEGER PK 1",
    "kind TEXT NOT NULL",
    "sender TEXT NOT NULL",
    "at INTEGER NOT NULL",
    "source_id TEXT",
};

// The key columns show NOT NULL beside their PK number because it was declared: in an ordinary
// table SQLite does not imply it for a primary key, as the plain "id TEXT PK 1" of tasks shows.
std::vector<std::string> const ledger_columns {
    "source TEXT NOT NULL PK 1",
    "source_id TEXT NOT NULL PK 2",
    "conversation TEXT",
    "verdict TEXT NOT NULL",
    "task_source_id TEXT",
    "sender TEXT NOT NULL DEFAULT ''",
    "at INTEGER NOT NULL",
    "outside INTEGER NOT NULL DEFAULT 0",
};

// GoogleTest builds a fresh fixture for each test, so each gets its own folder, and no database
// file exists at path until the test creates one.
class DatabaseFile : public ::testing::Test {
protected:
    // Leaves the file as an older release did, then opens it.
    Database open_shaped(std::string const& old_sql)
    {
        {
            // The scope ends this connection before open_ok runs, so it holds no lock by then.
            Database old = connect(path);
            exec(old, old_sql);
        }
        return open_ok(path);
    }

    // Must stay above path: members are initialised in declaration order, and path is built from
    // folder.
    testing::TempFolder folder;
    std::filesystem::path path { folder / "zelvo.db" };
};

TEST_F(DatabaseFile, NewFileGetsTheWholeSchema)
{
    Database database = open_ok(path);
    ASSERT_TRUE(database);

    // AUTOINCREMENT makes SQLite add a table of its own, sqlite_sequence, which the name filter
    // keeps out of the list.
    EXPECT_EQ(
        first_column(database,
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
        (std::vector<std::string> { "ai_runs", "filtered", "ledger", "meta", "notices", "outbox", "proposals",
            "rules", "signals", "tasks", "tombstones" }));

    EXPECT_EQ(
        columns_of(database, "meta"), (std::vector<std::string> { "key TEXT PK 1", "value TEXT NOT NULL" }));
    EXPECT_EQ(columns_of(database, "tasks"), task_columns);
    EXPECT_EQ(columns_of(database, "tombstones"),
        (std::vector<std::string> {
            "source TEXT NOT NULL PK 1", "source_id TEXT NOT NULL PK 2", "at INTEGER NOT NULL" }));
    EXPECT_EQ(columns_of(database, "outbox"),
        (std::vector<std::string> { "id INTEGER PK 1", "source TEXT NOT NULL", "source_id TEXT NOT NULL",
            "action TEXT NOT NULL", "attempts INTEGER NOT NULL DEFAULT 0", "next_at INTEGER NOT NULL",
            "last_error TEXT", "created_at INTEGER NOT NULL" }));
    EXPECT_EQ(columns_of(database, "ledger"), ledger_columns);
    EXPECT_EQ(columns_of(database, "rules"),
        (std::vector<std::string> { "id INTEGER PK 1", "kind TEXT NOT NULL", "value TEXT NOT NULL",
            "text TEXT NOT NULL", "paused INTEGER NOT NULL DEFAULT 0", "matches INTEGER NOT NULL DEFAULT 0",
            "last_match_at INTEGER", "created_at INTEGER NOT NULL" }));
    EXPECT_EQ(columns_of(database, "filtered"),
        (std::vector<std::string> { "source_id TEXT PK 1", "subject TEXT NOT NULL", "sender TEXT NOT NULL",
            "reason TEXT NOT NULL", "rule_id INTEGER", "at INTEGER NOT NULL" }));
    EXPECT_EQ(columns_of(database, "signals"), signals_columns);
    EXPECT_EQ(columns_of(database, "proposals"),
        (std::vector<std::string> { "key TEXT PK 1", "answer TEXT NOT NULL", "at INTEGER NOT NULL" }));
    EXPECT_EQ(columns_of(database, "ai_runs"),
        (std::vector<std::string> { "id INTEGER PK 1", "at INTEGER NOT NULL", "items INTEGER NOT NULL",
            "input_tokens INTEGER NOT NULL", "output_tokens INTEGER NOT NULL", "ms INTEGER NOT NULL",
            "ok INTEGER NOT NULL", "error TEXT" }));
    EXPECT_EQ(columns_of(database, "notices"),
        (std::vector<std::string> { "id TEXT PK 1", "kind TEXT NOT NULL", "title TEXT NOT NULL",
            "body TEXT NOT NULL", "link TEXT", "sent_at INTEGER NOT NULL", "expires_at INTEGER NOT NULL",
            "received_at INTEGER NOT NULL", "said_at INTEGER", "read_at INTEGER", "clicked_at INTEGER",
            "reported INTEGER NOT NULL DEFAULT 0" }));

    EXPECT_EQ(first_column(
                  database, "SELECT name FROM sqlite_schema WHERE sql LIKE '%AUTOINCREMENT%' ORDER BY name"),
        (std::vector<std::string> { "ai_runs", "outbox", "rules", "signals" }));
    // Tables keyed only by an INTEGER PRIMARY KEY, such as signals and rules, have no entry,
    // because that key is the rowid itself. The outbox entry therefore comes from a separate
    // uniqueness rule on (source, source_id), which table_info does not show.
    EXPECT_EQ(indexes_of(database),
        (std::vector<std::string> {
            "ledger_by_conversation ON ledger (conversation)",
            "sqlite_autoindex_filtered_1 ON filtered (source_id) UNIQUE",
            "sqlite_autoindex_ledger_1 ON ledger (source, source_id) UNIQUE",
            "sqlite_autoindex_meta_1 ON meta (key) UNIQUE",
            "sqlite_autoindex_notices_1 ON notices (id) UNIQUE",
            "sqlite_autoindex_outbox_1 ON outbox (source, source_id) UNIQUE",
            "sqlite_autoindex_proposals_1 ON proposals (key) UNIQUE",
            "sqlite_autoindex_tasks_1 ON tasks (id) UNIQUE",
            "sqlite_autoindex_tombstones_1 ON tombstones (source, source_id) UNIQUE",
            "tasks_by_deleted ON tasks (deleted_at)",
            "tasks_by_done ON tasks (done_at)",
            "tasks_by_source ON tasks (source, source_id)",
        }));
}

TEST_F(DatabaseFile, ConnectionIsTunedAndFilesArePrivate)
{
    Database database = open_ok(path);
    ASSERT_TRUE(database);
    EXPECT_EQ(value_of(database, "PRAGMA journal_mode"), "wal");
    // In SQLite 2 stands for FULL, and the busy timeout below is in milliseconds.
    EXPECT_EQ(value_of(database, "PRAGMA synchronous"), "2");
    EXPECT_EQ(value_of(database, "PRAGMA busy_timeout"), "3000");
    // Writes while the connection stays open, because the -wal and -shm files exist only during
    // use: SQLite normally removes them when the last connection closes.
    exec(database, "INSERT INTO meta (key, value) VALUES ('schema', '2')");

    for (char const* suffix : { "", "-wal", "-shm" }) {
        struct stat info { };
        std::string file = path.string() + suffix;
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
}

TEST_F(DatabaseFile, SecondOpenChangesNothing)
{
    std::string schema_version;
    std::vector<Row> schema;
    {
        Database database = open_ok(path);
        ASSERT_TRUE(database);
        // A done task with its own done_at: the second open must leave it at 9 and not replace it
        // with created_at, 5.
        exec(database,
            "INSERT INTO tasks (id, title, grp, source, done, created_at, done_at) "
            "VALUES ('a', 'A', 'tasks', 'manual', 1, 5, 9)");
        // SQLite raises this number whenever the schema changes, so an equal value after the
        // second open rules out even a change that ends in the same SQL text.
        schema_version = value_of(database, "PRAGMA schema_version").value_or("");
        schema = query(database, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
    }
    Database database = open_ok(path);
    ASSERT_TRUE(database);
    EXPECT_EQ(value_of(database, "PRAGMA schema_version"), schema_version);
    EXPECT_EQ(query(database, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name"), schema);
    EXPECT_EQ(query(database, "SELECT id, done_at FROM tasks"), (std::vector<Row> { { "a", "9" } }));
}

// `tasks` as its first release made it, without the closing parenthesis.
std::string const first_tasks = "CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT NOT NULL, "
                                "grp TEXT NOT NULL, source TEXT NOT NULL, source_id TEXT, url TEXT, "
                                "done INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, "
                                "done_at INTEGER, deleted_at INTEGER, parent_id TEXT, "
                                "position REAL NOT NULL DEFAULT 0";

TEST_F(DatabaseFile, TasksLackingOnlyPriorityGainIt)
{
    // Only priority is missing, so the upgrade must add that one alone; SQLite reports an error
    // when a column that exists is added again. The values already in the row must survive, and
    // priority reads 0 from its default.
    Database database = open_shaped(first_tasks
        + ", hint TEXT, reason TEXT, source_title TEXT, renamed INTEGER NOT NULL DEFAULT 0, "
          "titled_by TEXT, notes TEXT, source_text TEXT, open_ref TEXT, sender TEXT, "
          "remind_at INTEGER, reminded_at INTEGER);"
          "INSERT INTO tasks (id, title, grp, source, created_at, hint, renamed, remind_at) "
          "VALUES ('t1', 'Old', 'tasks', 'manual', 7, 'a hint', 1, 99);");
    ASSERT_TRUE(database);
    EXPECT_EQ(columns_of(database, "tasks"), task_columns);
    EXPECT_EQ(query(database, "SELECT id, hint, renamed, remind_at, priority FROM tasks"),
        (std::vector<Row> { { "t1", "a hint", "1", "99", "0" } }));
}

TEST_F(DatabaseFile, FirstReleaseTasksGainEveryLaterColumn)
{
    // Twelve columns are missing at once. Old rows read NULL in the nullable ones and 0 in renamed
    // and priority, since SQLite adds a NOT NULL column only with a default that is not NULL.
    Database database = open_shaped(first_tasks
        + ");"
          "INSERT INTO tasks (id, title, grp, source, source_id, created_at, position) VALUES "
          "('t1', 'One', 'tasks', 'slack', 'S1', 7, 2.5), ('t2', 'Two', 'delivery', 'manual', NULL, 8, 0);");
    ASSERT_TRUE(database);
    EXPECT_EQ(columns_of(database, "tasks"), task_columns);
    EXPECT_EQ(query(database,
                  "SELECT id, title, source_id, hint, reason, source_title, renamed, titled_by, notes, "
                  "source_text, open_ref, sender, remind_at, reminded_at, priority FROM tasks ORDER BY id"),
        (std::vector<Row> {
            { "t1", "One", "S1", {}, {}, {}, "0", {}, {}, {}, {}, {}, {}, {}, "0" },
            { "t2", "Two", {}, {}, {}, {}, "0", {}, {}, {}, {}, {}, {}, {}, "0" },
        }));
}

TEST_F(DatabaseFile, SignalsLackingSourceIdGainIt)
{
    Database database
        = open_shaped("CREATE TABLE signals (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "kind TEXT NOT NULL, sender TEXT NOT NULL, at INTEGER NOT NULL);"
                      "INSERT INTO signals (kind, sender, at) VALUES ('reply', 'a@example.com', 3);");
    ASSERT_TRUE(database);
    EXPECT_EQ(columns_of(database, "signals"), signals_columns);
    EXPECT_EQ(query(database, "SELECT kind, sender, at, source_id FROM signals"),
        (std::vector<Row> { { "reply", "a@example.com", "3", {} } }));
}

TEST_F(DatabaseFile, LedgerLackingOutsideGainsIt)
{
    // The insert leaves out sender, so the expected "" comes from the old table's own default and
    // the 0 from that of the added column. Empty text is a value here, unlike the {} that stands
    // for NULL.
    Database database = open_shaped(
        "CREATE TABLE ledger (source TEXT NOT NULL, source_id TEXT NOT NULL, "
        "conversation TEXT, verdict TEXT NOT NULL, task_source_id TEXT, "
        "sender TEXT NOT NULL DEFAULT '', at INTEGER NOT NULL, "
        "PRIMARY KEY (source, source_id));"
        "INSERT INTO ledger (source, source_id, verdict, at) VALUES ('mail', 'm1', 'task', 4);");
    ASSERT_TRUE(database);
    EXPECT_EQ(columns_of(database, "ledger"), ledger_columns);
    EXPECT_EQ(query(database, "SELECT source_id, sender, outside FROM ledger"),
        (std::vector<Row> { { "m1", "", "0" } }));
}

TEST_F(DatabaseFile, DoneTasksWithoutDoneTimeTakeTheirCreationTime)
{
    {
        Database database = open_ok(path);
        ASSERT_TRUE(database);
        // These rows go into a file that already has the whole schema, so the repair has to run on
        // an ordinary later open too. done-without takes 5 from created_at, done-with keeps 9, and
        // open stays NULL because it is not done.
        exec(database,
            "INSERT INTO tasks (id, title, grp, source, done, created_at, done_at) VALUES "
            "('done-without', 'A', 'tasks', 'manual', 1, 5, NULL),"
            "('done-with', 'B', 'tasks', 'manual', 1, 5, 9),"
            "('open', 'C', 'tasks', 'manual', 0, 5, NULL)");
    }
    Database database = open_ok(path);
    ASSERT_TRUE(database);
    EXPECT_EQ(query(database, "SELECT id, done_at FROM tasks ORDER BY id"),
        (std::vector<Row> { { "done-with", "9" }, { "done-without", "5" }, { "open", {} } }));
}

TEST_F(DatabaseFile, RouteRulesNamingWeeklyNameDelivery)
{
    struct Case {
        char const* kind;
        char const* text;
        char const* after;
    };
    // A rule changes only if its kind is exactly route-sender and its text ends in " in weekly",
    // leading space included, in any letter case. Just the last word is replaced, so "Boss IN
    // WEEKLY" keeps its IN. The accented text has 20 characters but 22 bytes, so a cut that mixed
    // the two counts would land in the wrong place.
    std::vector<Case> const cases {
        { "route-sender", "Boss in Weekly", "Boss in Delivery" },
        { "route-sender", "Boss IN WEEKLY", "Boss IN Delivery" },
        { "route-sender", "Boss in weekly", "Boss in Delivery" },
        { "route-sender", "Zoë Müller in Weekly", "Zoë Müller in Delivery" },
        { "route-sender", " in Weekly", " in Delivery" },
        { "route-sender", "Boss in Weekly!", "Boss in Weekly!" },
        { "route-sender", "Boss in Weeklyx", "Boss in Weeklyx" },
        { "route-sender", "Boss on Weekly", "Boss on Weekly" },
        { "route-sender", "in Weekly", "in Weekly" },
        { "route-sender", "Boss in Delivery", "Boss in Delivery" },
        { "Route-Sender", "Boss in Weekly", "Boss in Weekly" },
        { "ignore-sender", "Boss in Weekly", "Boss in Weekly" },
        { "priority-sender", "Boss IN WEEKLY", "Boss IN WEEKLY" },
    };
    {
        Database database = open_ok(path);
        ASSERT_TRUE(database);
        auto insert = database.prepare(
            "INSERT INTO rules (id, kind, value, text, created_at) VALUES (?, ?, 'v', ?, 1)");
        ASSERT_TRUE(insert);
        // The loop index becomes the id, so ORDER BY id later returns the texts in the order of
        // the cases.
        for (size_t i = 0; i < cases.size(); ++i) {
            ASSERT_TRUE(insert->bind_all(static_cast<int64_t>(i), cases[i].kind, cases[i].text));
            ASSERT_TRUE(insert->run());
            // SQLite refuses new bindings on a statement that was stepped and not reset.
            insert->reset();
        }
    }
    Database database = open_ok(path);
    ASSERT_TRUE(database);
    auto texts = first_column(database, "SELECT text FROM rules ORDER BY id");
    ASSERT_EQ(texts.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(texts[i], cases[i].after) << cases[i].kind << " / " << cases[i].text;
}

TEST_F(DatabaseFile, RandomBytesAreDamaged)
{
    {
        // The fixed seed gives the same 8192 bytes on each run, as the standard defines the output
        // of mt19937 exactly. The scope closes the stream, and so flushes it, before the file is
        // opened as a database.
        std::mt19937 random(20240501);
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 8192; ++i)
            out.put(static_cast<char>(random() & 0xff));
    }
    expect_failure(path, FailureClass::Damaged, "file is not a database");
}

// How many of this process's descriptors name the file or one of its side files.
int open_descriptors(std::filesystem::path const& path)
{
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        // The prefix match also takes in names such as zelvo.db-wal and zelvo.db-shm. A link that
        // cannot be read is skipped through the error code instead of throwing, as a descriptor
        // may close during the walk.
        if (!error && target.string().starts_with(path.string()))
            ++count;
    }
    return count;
}

TEST_F(DatabaseFile, FailedQuickCheckIsDamagedAndClosesTheFileUntouched)
{
    {
        // Point one table at another's root page: two tables share a page and
        // the old root belongs to nobody, which the quick check reports.
        Database old = connect(path);
        // writable_schema permits the direct UPDATE of sqlite_schema. As this is the only
        // connection, closing it moves the log into the main file, so the bytes compared later
        // include the change.
        exec(old,
            "PRAGMA journal_mode = WAL;"
            "CREATE TABLE a (x); CREATE TABLE b (y);"
            "INSERT INTO a VALUES (1), (2); INSERT INTO b VALUES (3);"
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema WHERE name = 'a') "
            "WHERE name = 'b';");
    }
    {
        // Confirms that the shaping worked: if the file passed the quick check, the failure
        // expected below would prove nothing. A new connection reads the altered root page from
        // the file, not from a schema it had cached.
        Database check = connect(path);
        auto answer = value_of(check, "PRAGMA quick_check");
        ASSERT_TRUE(answer);
        ASSERT_NE(*answer, "ok");
    }
    std::string const before = testing::read_bytes(path);
    expect_failure(path, FailureClass::Damaged, "integrity check failed");
    // The failed open must close its connection, side files included.
    EXPECT_EQ(open_descriptors(path), 0);
    EXPECT_TRUE(testing::read_bytes(path) == before) << "the damaged file changed";
}

struct CrashCase {
    std::string name;
    testing::LeftLog log;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter; without it a failure would print the struct as raw bytes.
void PrintTo(CrashCase const& crash, std::ostream* out)
{
    *out << crash.name;
}

class CrashedFile : public DatabaseFile, public ::testing::WithParamInterface<CrashCase> { };

// The log of a damaged file may hold the only copy of the last changes: the
// failed open must neither checkpoint it into the file nor delete it.
TEST_P(CrashedFile, FailedOpenLeavesTheFileAndItsLogByteForByte)
{
    testing::leave_crashed_database(path, GetParam().log);
    std::string const file = testing::read_bytes(path);
    std::string const log = testing::read_bytes(path.string() + "-wal");

    expect_failure(path, FailureClass::Damaged, "file is not a database");
    EXPECT_EQ(open_descriptors(path), 0);
    // Compared whole, without printing the pages on a failure.
    EXPECT_TRUE(testing::read_bytes(path) == file) << "the damaged file changed";
    // Checked before the read, so that a deleted log is reported as such and not as a changed one.
    ASSERT_TRUE(std::filesystem::exists(path.string() + "-wal"));
    EXPECT_TRUE(testing::read_bytes(path.string() + "-wal") == log) << "its log changed";
}

// The last argument supplies the test name suffixes, here RealFrames and RandomBytes. They must be
// unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Logs, CrashedFile,
    ::testing::Values(CrashCase { "RealFrames", testing::LeftLog::RealFrames },
        CrashCase { "RandomBytes", testing::LeftLog::RandomBytes }),
    [](auto const& info) { return info.param.name; });

TEST_F(DatabaseFile, FileLockedBeyondTheBusyTimeoutIsBusy)
{
    {
        Database database = open_ok(path);
        ASSERT_TRUE(database);
    }
    Database holder = connect(path);
    // In WAL mode an exclusive transaction blocks other writers but not readers, so Busy here
    // depends on an open that asks for the write lock. With the timeout of 3000 milliseconds the
    // test can take about three seconds.
    exec(holder, "BEGIN EXCLUSIVE");
    expect_failure(path, FailureClass::Busy, "database is locked");
    exec(holder, "ROLLBACK");
}

TEST_F(DatabaseFile, PathsSqliteCannotTakeFailAsOtherAndCreateNothing)
{
    std::string const folder_text = folder.path().string() + "/";
    // The length 9 keeps the bytes after the embedded zero; without it the string would end at
    // "zel". SQLite takes a zero-terminated UTF-8 path, so passing that name on would create a
    // file called zel, which the check for an empty folder would catch.
    std::vector<std::string> const paths {
        folder_text + std::string("zel\0vo.db", 9), folder_text + "zelvo\xff.db",
        folder_text + "zelvo\xed\xa0\x80.db", // an encoded surrogate
        folder_text + "zelvo\xc0\xae.db", // an overlong '.'
        folder_text + "zelvo\xe2\x82.db", // cut short
    };
    for (auto const& bad : paths) {
        auto database = open_database(std::filesystem::path(bad));
        ASSERT_FALSE(database) << bad;
        EXPECT_EQ(database.error().failure_class, FailureClass::Other) << bad;
        EXPECT_FALSE(database.error().text.empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(DatabaseFile, MissingFolderIsOther)
{
    // SQLite creates a missing file but not a missing folder. It answers with SQLITE_CANTOPEN,
    // code 14, which is classed as Other.
    expect_failure(folder / "missing" / "zelvo.db", FailureClass::Other, "unable to open database file");
}

TEST_F(DatabaseFile, ColumnChecksReadTheSecondColumnExactly)
{
    Database database = connect(path);
    exec(database,
        "CREATE TABLE old_signals (id INTEGER, kind TEXT);"
        "CREATE TABLE new_signals (id INTEGER, source_id TEXT);"
        "CREATE TABLE odd_signals (id INTEGER, Source_Id TEXT);"
        "CREATE TABLE new_ledger (source TEXT, outside INTEGER);");
    // Hands the check a prepared statement whose rows describe the columns, with the name in
    // result column 1. A failed prepare also gives false, but by then EXPECT_TRUE has recorded it.
    auto check = [&](bool (*has)(Statement&), std::string const& table) {
        auto statement = database.prepare("PRAGMA table_info(" + table + ")");
        EXPECT_TRUE(statement);
        return statement && has(*statement);
    };
    EXPECT_FALSE(check(has_source_id_column, "old_signals"));
    EXPECT_TRUE(check(has_source_id_column, "new_signals"));
    // SQL ignores case in column names, but this comparison does not: Source_Id is not source_id.
    EXPECT_FALSE(check(has_source_id_column, "odd_signals"));
    EXPECT_FALSE(check(has_outside_column, "old_signals"));
    EXPECT_TRUE(check(has_outside_column, "new_ledger"));
}

TEST(SqliteErrorText, ClassComesFromThePrimaryCode)
{
    struct Case {
        int code;
        FailureClass expected;
    };
    // An extended code keeps its primary code in the low eight bits. 517 is 2 * 256 + 5, so Busy;
    // 267 is 256 + 11, so Damaged. 3850 is 15 * 256 + 10, an I/O error, and stays Other although
    // its name speaks of a lock.
    Case const cases[] {
        { 5, FailureClass::Busy }, // SQLITE_BUSY
        { 517, FailureClass::Busy }, // SQLITE_BUSY_SNAPSHOT
        { 6, FailureClass::Busy }, // SQLITE_LOCKED
        { 262, FailureClass::Busy }, // SQLITE_LOCKED_SHAREDCACHE
        { 11, FailureClass::Damaged }, // SQLITE_CORRUPT
        { 267, FailureClass::Damaged }, // SQLITE_CORRUPT_VTAB
        { 26, FailureClass::Damaged }, // SQLITE_NOTADB
        { 1, FailureClass::Other }, // SQLITE_ERROR
        { 8, FailureClass::Other }, // SQLITE_READONLY
        { 13, FailureClass::Other }, // SQLITE_FULL
        { 14, FailureClass::Other }, // SQLITE_CANTOPEN
        { 3850, FailureClass::Other }, // SQLITE_IOERR_LOCK
        { 0, FailureClass::Other }, // found by the database layer itself
    };
    for (auto const& c : cases) {
        DbFailure failure = sqlite_error_text(SqliteError { c.code, "message " + std::to_string(c.code) });
        EXPECT_EQ(failure.failure_class, c.expected) << c.code;
        EXPECT_EQ(failure.text, "message " + std::to_string(c.code));
    }
}

} // namespace
} // namespace zelvo

TEST(InMemoryDatabase, LeavesNoFileBehind)
{
    auto before = std::filesystem::current_path();
    zelvo::testing::TempFolder folder;
    // SQLite takes :memory: as a database without a file, but code that treated it as a relative
    // path would create it in the working directory, so that is pointed at an empty folder. The
    // setting belongs to the whole process and has to be put back.
    std::filesystem::current_path(folder.path());
    {
        auto database = zelvo::open_database(":memory:");
        // An ASSERT would return early on failure, skip the restore at the end and leave later
        // tests in the wrong working directory.
        EXPECT_TRUE(database.has_value());
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / ":memory:"));
    std::filesystem::current_path(before);
}
