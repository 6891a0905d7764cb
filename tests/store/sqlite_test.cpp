/*
 * Checks the SQLite wrapper by itself: how a connection keeps and reuses prepared statements, and
 * what the errors of exec, run and open carry. The cache is watched from outside by counting the
 * statements SQLite lists for the connection, so a lookup that adds none was a hit. Each cache
 * test starts with an empty in-memory database from SetUp.
 */
#include "store/sqlite.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace zelvo {
namespace {

// Statements alive on the connection: the cached ones plus any borrowed.
int live_statements(Database& database)
{
    int count = 0;
    // A null argument asks SQLite for the first statement, and a null result marks the end.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(database.handle(), nullptr); statement;
         statement = sqlite3_next_stmt(database.handle(), statement))
        ++count;
    return count;
}

std::string select(int n)
{
    return "SELECT " + std::to_string(n);
}

class StatementCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = Database::open(":memory:", OpenMode::ReadWriteCreate);
        ASSERT_TRUE(opened) << opened.error().message;
        database = std::move(*opened);
    }

    // Borrowing a cached statement leaves the count as it was; a miss prepares one more.
    bool was_cached(std::string const& sql)
    {
        int before = live_statements(database);
        auto statement = database.cached(sql);
        EXPECT_TRUE(statement) << sql;
        // Counted while the statement is still borrowed: with a full cache, a miss gives 17 here
        // and falls back to 16 only after the return.
        return statement && live_statements(database) == before;
    }

    Database database;
};

TEST_F(StatementCache, ReusesAStatementAndResetsIt)
{
    sqlite3_stmt* handle = nullptr;
    {
        auto statement = database.cached("SELECT ?1");
        ASSERT_TRUE(statement);
        // Kept outside the block, whose end gives the statement back to the cache.
        handle = (*statement)->handle();
        ASSERT_TRUE((*statement)->bind(1, int64_t { 7 }));
        ASSERT_EQ((*statement)->step(), true);
    }
    auto again = database.cached("SELECT ?1");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->handle(), handle);
    // Back at the start with its parameters cleared.
    ASSERT_EQ((*again)->step(), true);
    // An unbound parameter reads as NULL; a leftover binding would give the integer 7.
    EXPECT_EQ((*again)->column_type(0), ColumnType::Null);
}

TEST_F(StatementCache, DropsTheLeastRecentlyUsedPastSixteen)
{
    // The seventeenth text pushes out 1 and leaves 2 to 17.
    for (int n = 1; n <= 17; ++n)
        EXPECT_FALSE(was_cached(select(n)));
    EXPECT_EQ(live_statements(database), 16);

    // 2 is the oldest now; using it again makes 3 the one to go when 18 comes.
    EXPECT_TRUE(was_cached(select(2)));
    // Each miss evicts one: 18 drops 3, then 3 drops 4, then 1 drops 5. That leaves 6 to 17 with
    // 2, 18, 3 and 1.
    EXPECT_FALSE(was_cached(select(18)));
    EXPECT_FALSE(was_cached(select(3)));
    EXPECT_FALSE(was_cached(select(1)));
    for (int n : { 2, 18, 17, 6 })
        EXPECT_TRUE(was_cached(select(n))) << n;
    for (int n : { 4, 5 })
        EXPECT_FALSE(was_cached(select(n))) << n;
    EXPECT_EQ(live_statements(database), 16);
}

TEST_F(StatementCache, SameTextBorrowedTwiceIsKeptOnce)
{
    {
        auto first = database.cached("SELECT 1");
        auto second = database.cached("SELECT 1");
        ASSERT_TRUE(first);
        ASSERT_TRUE(second);
        // With the first one out, the second lookup needs a statement of its own, and just one of
        // the two is kept on return.
        EXPECT_NE((*first)->handle(), (*second)->handle());
    }
    EXPECT_EQ(live_statements(database), 1);
}

TEST(SqliteErrors, CarryTheExtendedCodeAndSqlitesMessage)
{
    auto opened = Database::open(":memory:", OpenMode::ReadWriteCreate);
    ASSERT_TRUE(opened);
    Database& database = *opened;
    ASSERT_TRUE(database.exec("CREATE TABLE t (id TEXT PRIMARY KEY); INSERT INTO t VALUES ('a')"));

    auto exec_error = database.exec("INSERT INTO t VALUES ('a')");
    ASSERT_FALSE(exec_error);
    // The extended code is 1555, or 19 + 6 * 256; its low byte is the primary code 19.
    EXPECT_EQ(exec_error.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
    EXPECT_EQ(exec_error.error().primary_code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(exec_error.error().message, "UNIQUE constraint failed: t.id");

    auto insert = database.prepare("INSERT INTO t VALUES (?)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, "a"));
    auto step_error = insert->run();
    ASSERT_FALSE(step_error);
    EXPECT_EQ(step_error.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
}

TEST(SqliteOpen, FailuresCarrySqlitesErrorOrTheLayersOwn)
{
    testing::TempFolder folder;
    auto missing = Database::open((folder / "none.db").string(), OpenMode::ReadOnly);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().primary_code(), SQLITE_CANTOPEN);
    EXPECT_EQ(missing.error().message, "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(folder / "none.db"));

    // The length 2 keeps the NUL in the name; read as a C string, the path would end before it and
    // name the file "a".
    auto with_nul
        = Database::open((folder / "a").string() + std::string("\0b", 2), OpenMode::ReadWriteCreate);
    ASSERT_FALSE(with_nul);
    // 0 is SQLITE_OK, which is no failure code of SQLite, so this error is the wrapper's own.
    EXPECT_EQ(with_nul.error().code, 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace
} // namespace zelvo
