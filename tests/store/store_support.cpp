/*
 * Opens databases for the store tests and turns their contents into values that can be compared.
 * The openers throw when they fail, which GoogleTest reports as a failed test, so callers use the
 * result unchecked. open_store puts the connection from open_database into a Store along with its
 * path, but loads no tasks or settings from it.
 */
#include "store_support.hpp"

#include "store/database.hpp"

#include <cctype>
#include <gtest/gtest.h>
#include <stdexcept>

namespace zelvo::testing {

Database open_plain(std::filesystem::path const& path)
{
    auto database = Database::open(path.string(), OpenMode::ReadWriteCreate);
    if (!database)
        throw std::runtime_error("cannot open " + path.string() + ": " + database.error().message);
    return std::move(*database);
}

Database open_memory()
{
    // SQLite gives each connection to this name a private database of its own.
    return open_plain(":memory:");
}

Store open_store(std::filesystem::path const& path)
{
    auto connection = open_database(path);
    if (!connection)
        throw std::runtime_error("open_database failed: " + connection.error().text);
    Store store;
    store.connection = std::move(*connection);
    store.database_path = path;
    return store;
}

Task make_task(std::string id, std::string group, double position, int64_t created_at)
{
    Task task;
    task.id = std::move(id);
    // Reads task.id, because id was moved from just above.
    task.title = "Task " + task.id;
    task.group = std::move(group);
    task.position = position;
    task.created_at = created_at;
    return task;
}

// The prefix shows the storage type, so the integer 1 and the text 1 differ: a row of 1, 'a' and
// NULL becomes "i:1|t:a|NULL".
std::vector<std::string> rows_as_text(Database& connection, std::string_view sql)
{
    std::vector<std::string> rows;
    auto statement = connection.prepare(sql);
    if (!statement)
        throw std::runtime_error("prepare failed: " + statement.error().message);
    while (statement->step().value_or(false)) {
        std::string row;
        for (int i = 0; i < statement->column_count(); ++i) {
            if (i > 0)
                row += "|";
            switch (statement->column_type(i)) {
            case ColumnType::Null:
                row += "NULL";
                break;
            case ColumnType::Integer:
                row += "i:" + std::to_string(statement->column_int64(i));
                break;
            case ColumnType::Float:
                row += "r:" + std::to_string(statement->column_double(i));
                break;
            default:
                row += "t:" + std::string(statement->column_text(i));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string test_name(std::string_view description)
{
    std::string name;
    for (char c : description)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::vector<std::string> ids_of(std::vector<Task> const& tasks)
{
    std::vector<std::string> ids;
    for (auto const& task : tasks)
        ids.push_back(task.id);
    return ids;
}

} // namespace zelvo::testing
