// The stored task: a row of any column types and values reads without
// throwing, every text read is valid UTF-8, tidying what was read changes
// nothing the second time, and a tidied task saved and read back is the same
// task. Its JSON form never throws either.
//
// The input is one field per column of `tasks`, in the table's order, split
// by U+001E: its first byte gives the type (n null, i integer, r real,
// t text, b blob; anything else leaves the column out of the row), the rest
// its value. Columns past the last field are left out.

#include "fuzz_check.hpp"
#include "store/database.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "store/task.hpp"
#include "text/utf8.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zelvo::Task;

constexpr std::array<std::string_view, 24> columns { "id", "title", "grp", "source", "source_id", "url",
    "done", "created_at", "done_at", "deleted_at", "parent_id", "position", "hint", "reason", "source_title",
    "renamed", "titled_by", "notes", "source_text", "open_ref", "sender", "remind_at", "reminded_at",
    "priority" };

bool valid(std::string const& text)
{
    return zelvo::is_valid_utf8(text);
}
bool valid(std::optional<std::string> const& text)
{
    return !text || zelvo::is_valid_utf8(*text);
}

bool texts_valid(Task const& task)
{
    return valid(task.id) && valid(task.title) && valid(task.group) && valid(task.source)
        && valid(task.source_id) && valid(task.url) && valid(task.parent_id) && valid(task.hint)
        && valid(task.reason) && valid(task.source_title) && valid(task.titled_by) && valid(task.notes)
        && valid(task.source_text) && valid(task.sender);
}

zelvo::Store& store()
{
    static zelvo::Store instance = [] {
        zelvo::Store made;
        auto connection = zelvo::open_database(":memory:");
        if (!connection)
            zelvo::fuzz::property_failed("an in-memory database opens", __FILE__, __LINE__);
        made.connection = std::move(*connection);
        return made;
    }();
    return instance;
}

// The one row the input describes, read as the store reads a task.
Task read_input_row(std::string_view input)
{
    std::vector<std::string_view> fields;
    while (fields.size() < columns.size() && !input.empty()) {
        auto const end = input.find('\x1e');
        fields.push_back(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        bool const present
            = i < fields.size() && !fields[i].empty() && std::string_view("nirtb").contains(fields[i][0]);
        sql += (i ? ", ?" : "?") + std::string(" AS ") + (present ? "" : "absent_") + std::string(columns[i]);
    }
    auto statement = store().connection.prepare(sql);
    FUZZ_CHECK(statement.has_value());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].empty())
            continue;
        std::string_view const value = fields[i].substr(1);
        int const index = static_cast<int>(i) + 1;
        switch (fields[i][0]) {
        case 'i': {
            int64_t number = 0;
            std::from_chars(value.data(), value.data() + value.size(), number);
            (void)statement->bind(index, number);
            break;
        }
        case 'r': {
            double number = 0;
            std::from_chars(value.data(), value.data() + value.size(), number);
            (void)statement->bind(index, number);
            break;
        }
        case 't':
            (void)statement->bind(index, value);
            break;
        case 'b':
            sqlite3_bind_blob64(statement->handle(), index, value.data(), value.size(), SQLITE_TRANSIENT);
            break;
        default:
            break;
        }
    }
    auto const row = statement->step();
    FUZZ_CHECK(row && *row);
    return zelvo::task_from_row(*statement);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    Task task = read_input_row(zelvo::fuzz::as_text(data, size));
    FUZZ_CHECK(texts_valid(task));
    (void)zelvo::task_to_json(task).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    if (!zelvo::sanitize_loaded_task(task))
        return 0;
    Task again = task;
    FUZZ_CHECK(zelvo::sanitize_loaded_task(again) && again == task);

    auto& stored = store();
    FUZZ_CHECK(stored.connection.exec("DELETE FROM tasks").has_value());
    // The delete went around the store, whose record of its last write would skip a task it
    // wrote before.
    stored.saved = {};
    stored.tasks = { task };
    zelvo::save_state(stored);
    FUZZ_CHECK(stored.last_save_ok);
    auto select = stored.connection.prepare("SELECT * FROM tasks");
    FUZZ_CHECK(select.has_value());
    auto const row = select->step();
    FUZZ_CHECK(row && *row);
    Task read = zelvo::task_from_row(*select);
    FUZZ_CHECK(zelvo::sanitize_loaded_task(read));
    FUZZ_CHECK(read == task);
    return 0;
}
