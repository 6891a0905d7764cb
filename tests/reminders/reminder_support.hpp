#pragma once

// A store over a fresh in-memory database and local times made in a given
// time zone, for the reminder tests.

#include "store/database.hpp"
#include "store/store.hpp"

#include <ctime>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace zelvo::testing {

inline Store memory_store()
{
    auto connection = open_database(":memory:");
    if (!connection)
        throw std::runtime_error("open_database failed: " + connection.error().text);
    Store store;
    store.connection = std::move(*connection);
    store.database_path = ":memory:";
    return store;
}

// The instant (Unix ms) of a local wall-clock time in the current TZ; the
// earlier one of a time the clock passes twice.
inline int64_t local_ms(int year, int month, int day, int hour, int minute, int second = 0)
{
    std::tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    ::tzset();
    return static_cast<int64_t>(std::mktime(&fields)) * 1000;
}

inline Task open_task(
    std::string id, std::string group = "tasks", double position = 1, int64_t created_at = 0)
{
    Task task;
    task.id = std::move(id);
    task.title = "Task " + task.id;
    task.group = std::move(group);
    task.position = position;
    task.created_at = created_at;
    return task;
}

} // namespace zelvo::testing
