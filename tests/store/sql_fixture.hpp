/*
 * The free functions open, change and query a database; the fixture wraps them around one database
 * and one clock for each test. The queries fold a failed prepare, bind or step into an absent
 * value, so a test compares against what it expects and needs no error handling. SetUp hands the
 * address of the fixture's clock to set_clock, and TearDown must take it back before that member
 * is destroyed.
 */
#pragma once

// A fresh in-memory database with the full schema and a manual clock, with
// short helpers to read single values back.

#include "os/clock.hpp"
#include "store/database.hpp"
#include "store/sqlite.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::testing {

inline constexpr int64_t start_ms = 1'700'000'000'000;

inline Database open_test_database()
{
    auto opened = open_database(":memory:");
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().text);
    // The failure is already recorded as non-fatal, so a default Database keeps the fixture
    // constructible.
    return opened ? std::move(*opened) : Database {};
}

// ASSERT_TRUE returns from this helper only; the calling test goes on after a failure.
inline void exec_sql(Database& database, std::string_view sql)
{
    auto ran = database.exec(sql);
    ASSERT_TRUE(ran) << ran.error().message << " in " << sql;
}

// The first column of the first row as an integer; absent for another type or no row.
template<typename... Args>
std::optional<int64_t> query_integer(Database& database, std::string_view sql, Args const&... args)
{
    auto statement = database.prepare(sql);
    if (!statement || !statement->bind_all(args...))
        return std::nullopt;
    auto row = statement->step();
    // The stored type counts: SELECT '5' gives nothing, not 5.
    if (!row || !*row || statement->column_type(0) != ColumnType::Integer)
        return std::nullopt;
    return statement->column_int64(0);
}

template<typename... Args>
std::optional<std::string> query_text(Database& database, std::string_view sql, Args const&... args)
{
    auto statement = database.prepare(sql);
    if (!statement || !statement->bind_all(args...))
        return std::nullopt;
    auto row = statement->step();
    if (!row || !*row || statement->column_type(0) != ColumnType::Text)
        return std::nullopt;
    // Copied, because SQLite's text buffer does not outlive the statement.
    return std::string(statement->column_text(0));
}

class SqlFixture : public ::testing::Test {
protected:
    void SetUp() override { set_clock(&clock); }
    void TearDown() override { set_clock(nullptr); }

    void exec(std::string_view sql) { exec_sql(database, sql); }
    template<typename... Args> std::optional<int64_t> integer(std::string_view sql, Args const&... args)
    {
        return query_integer(database, sql, args...);
    }
    template<typename... Args> std::optional<std::string> text(std::string_view sql, Args const&... args)
    {
        return query_text(database, sql, args...);
    }

    ManualClock clock { start_ms };
    // Opened while the fixture is constructed, so before SetUp installs the clock.
    Database database = open_test_database();
};

} // namespace zelvo::testing
