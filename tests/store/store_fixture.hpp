#pragma once

// A store over a fresh in-memory database with the full schema, a manual
// clock, and short helpers to put rows in and read single values back.

#include "os/clock.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "store/store_support.hpp"
#include "store/task.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::testing {

inline constexpr int64_t start_ms = 1'700'000'000'000;

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override { set_clock(&clock); }
    void TearDown() override { set_clock(nullptr); }

    void exec(std::string_view sql)
    {
        auto ran = database.exec(sql);
        ASSERT_TRUE(ran) << ran.error().message << " in " << sql;
    }

    // The first column of the first row as an integer; absent for another type or no row.
    template<typename... Args> std::optional<int64_t> integer(std::string_view sql, Args const&... args)
    {
        auto row = first_row(sql, args...);
        if (!row || row->column_type(0) != ColumnType::Integer)
            return std::nullopt;
        return row->column_int64(0);
    }

    template<typename... Args> std::optional<std::string> text(std::string_view sql, Args const&... args)
    {
        auto row = first_row(sql, args...);
        if (!row || row->column_type(0) != ColumnType::Text)
            return std::nullopt;
        return std::string(row->column_text(0));
    }

    // Writes the columns the history reads, without the store's save.
    void insert_row(Task const& task)
    {
        auto statement
            = database.prepare("INSERT INTO tasks (id, title, grp, source, done, created_at, done_at, "
                               "deleted_at, parent_id, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        ASSERT_TRUE(statement);
        ASSERT_TRUE(statement->bind_all(task.id, task.title, task.group, task.source, int64_t { task.done },
            task.created_at, task.done_at, task.deleted_at, task.parent_id, task.position));
        ASSERT_TRUE(statement->run());
    }

    ManualClock clock { start_ms };
    Store store = open_store(":memory:");
    Database& database { store.connection };

private:
    template<typename... Args> std::optional<Statement> first_row(std::string_view sql, Args const&... args)
    {
        auto statement = database.prepare(sql);
        if (!statement || !statement->bind_all(args...))
            return std::nullopt;
        auto row = statement->step();
        if (!row || !*row)
            return std::nullopt;
        return std::move(*statement);
    }
};

} // namespace zelvo::testing
