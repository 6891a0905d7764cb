/*
 * Tests how a stored tasks row becomes a Task, how a loaded Task is tidied or dropped, how
 * references to outside messages are checked, and how a Task is written as JSON. The row and
 * tidying tests are table driven: good_row and good_task describe the same task as SQL literals
 * and as a record, and each case changes one thing on one side and states the effect on the other.
 * Rows pass through a fresh in-memory SQLite database, so SQLite's own storage rules take part in
 * the result. A seeded random test also compares the row reader's handling of references with a
 * plain parse and clean.
 */
#include "store/task.hpp"
#include "store_support.hpp"
#include "text/utf8.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unicode/uchar.h>
#include <vector>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::open_memory;

// The columns have no type on purpose, so SQLite applies no conversion and keeps each literal in
// its own storage class. An INTEGER column would turn the text '1' into the integer 1, and the
// cases about text in number columns would no longer test anything.
constexpr char const* untyped_tasks_table
    = "CREATE TABLE tasks (id, title, grp, source, source_id, url, done, created_at, done_at, deleted_at, "
      "parent_id, position, hint, reason, source_title, renamed, titled_by, notes, source_text, open_ref, "
      "sender, remind_at, reminded_at, priority)";

// Column to SQL literal of a row whose every value is of the expected type.
std::map<std::string, std::string> good_row()
{
    // Values are pasted into the INSERT as they are, so text needs its own SQL quotes. This map
    // must match good_task field by field, since every row case builds its expectation from that
    // record.
    return {
        { "id", "'a1'" },
        { "title", "'Call Ana'" },
        { "grp", "'reply'" },
        { "source", "'mail'" },
        { "source_id", "'m-1'" },
        { "url", "'https://example.com/m/1'" },
        { "done", "1" },
        { "created_at", "1000" },
        { "done_at", "2000" },
        { "deleted_at", "NULL" },
        { "parent_id", "'p1'" },
        { "position", "1.5" },
        { "hint", "'maybe-done'" },
        { "reason", "'asked by mail'" },
        { "source_title", "'Re: call'" },
        { "renamed", "1" },
        { "titled_by", "'ai'" },
        { "notes", "'line one\nline two'" },
        { "source_text", "'Hello'" },
        { "open_ref", R"('{"entryId":"00AB","kind":"outlook","messageId":"<a@b>"}')" },
        { "sender", "'Ana <ana@example.com>'" },
        { "remind_at", "5000" },
        { "reminded_at", "4000" },
        { "priority", "1" },
    };
}

// The record that good_row must read back as. deleted_at is not set because the row holds NULL
// there, and the column grp lands in the field group.
Task good_task()
{
    Task task;
    task.id = "a1";
    task.title = "Call Ana";
    task.group = "reply";
    task.source = "mail";
    task.source_id = "m-1";
    task.url = "https://example.com/m/1";
    task.done = true;
    task.created_at = 1000;
    task.done_at = 2000;
    task.parent_id = "p1";
    task.position = 1.5;
    task.hint = "maybe-done";
    task.reason = "asked by mail";
    task.source_title = "Re: call";
    task.renamed = true;
    task.titled_by = "ai";
    task.notes = "line one\nline two";
    task.source_text = "Hello";
    task.open_ref = outlook_open_ref("00AB", "<a@b>");
    task.sender = "Ana <ana@example.com>";
    task.remind_at = 5000;
    task.reminded_at = 4000;
    task.priority = true;
    return task;
}

// Writes one row to a new database and reads it back. The Task is returned by value, so it
// outlives the connection and statement that end here. The checks are EXPECT ones because
// GoogleTest's ASSERT macros can only be used in functions that return void.
Task read_row(std::string_view table_sql, std::map<std::string, std::string> const& row)
{
    auto connection = open_memory();
    EXPECT_TRUE(connection.exec(table_sql));
    std::string columns;
    std::string values;
    // Both lists grow in the same pass, so the nth literal always belongs to the nth column. The
    // INSERT names its columns, so the map's alphabetical order need not match the table's.
    for (auto const& [column, literal] : row) {
        columns += (columns.empty() ? "" : ", ") + column;
        values += (values.empty() ? "" : ", ") + literal;
    }
    EXPECT_TRUE(connection.exec("INSERT INTO tasks (" + columns + ") VALUES (" + values + ")"));
    auto statement = connection.prepare("SELECT * FROM tasks");
    EXPECT_TRUE(statement);
    // A step that fails counts the same as a step that finds no row. The step must come before
    // task_from_row, which reads the row the statement stands on.
    EXPECT_EQ(statement->step().value_or(false), true);
    return task_from_row(*statement);
}

// One changed column and its effect. The literal replaces that column's value in good_row, and
// expect makes the matching change to good_task; an empty expect body means the odd value must
// read just like the good one.
struct RowCase {
    char const* name;
    char const* column;
    char const* literal;
    std::function<void(Task&)> expect;
};

// The ends that REAL values too large for an integer are held to, as with 1e300 and -1e300 below.
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

std::vector<RowCase> const row_cases {
    { "good row", "id", "'a1'", [](Task&) {} },
    { "done INTEGER 2", "done", "2", [](Task& t) { t.done = false; } },
    { "done INTEGER -1", "done", "-1", [](Task& t) { t.done = false; } },
    { "done REAL 1.4 rounds to 1", "done", "1.4", [](Task&) {} },
    { "done REAL 0.5 rounds to 1", "done", "0.5", [](Task&) {} },
    { "done TEXT 1", "done", "'1'", [](Task& t) { t.done = false; } },
    { "done NULL", "done", "NULL", [](Task& t) { t.done = false; } },
    { "created_at REAL 2.5", "created_at", "2.5", [](Task& t) { t.created_at = 3; } },
    { "created_at REAL -2.5", "created_at", "-2.5", [](Task& t) { t.created_at = -3; } },
    { "created_at NULL", "created_at", "NULL", [](Task& t) { t.created_at = 0; } },
    { "created_at REAL 1e300", "created_at", "1e300", [](Task& t) { t.created_at = int64_max; } },
    { "created_at REAL -1e300", "created_at", "-1e300", [](Task& t) { t.created_at = int64_min; } },
    { "created_at REAL infinity", "created_at", "9e999", [](Task& t) { t.created_at = 0; } },
    { "created_at TEXT number", "created_at", "'1234'", [](Task& t) { t.created_at = 0; } },
    { "created_at BLOB", "created_at", "X'01'", [](Task& t) { t.created_at = 0; } },
    { "done_at REAL 7.0", "done_at", "7.0", [](Task& t) { t.done_at = 7; } },
    { "done_at TEXT", "done_at", "'x'", [](Task& t) { t.done_at.reset(); } },
    { "deleted_at REAL", "deleted_at", "-0.4", [](Task& t) { t.deleted_at = 0; } },
    { "remind_at REAL infinity", "remind_at", "-9e999", [](Task& t) { t.remind_at.reset(); } },
    { "position INTEGER 3", "position", "3", [](Task& t) { t.position = 3.0; } },
    { "position TEXT 2", "position", "'2'", [](Task& t) { t.position = 0; } },
    { "position NULL", "position", "NULL", [](Task& t) { t.position = 0; } },
    { "position BLOB", "position", "X'00'", [](Task& t) { t.position = 0; } },
    { "position REAL negative fraction", "position", "-0.25", [](Task& t) { t.position = -0.25; } },
    { "source NULL", "source", "NULL", [](Task& t) { t.source = "manual"; } },
    { "source INTEGER", "source", "7", [](Task& t) { t.source = "manual"; } },
    { "title INTEGER 42", "title", "42", [](Task& t) { t.title = ""; } },
    { "title invalid UTF-8", "title", "CAST(X'C0AF' AS TEXT)", [](Task& t) { t.title = ""; } },
    { "title UTF-8 surrogate", "title", "CAST(X'EDA080' AS TEXT)", [](Task& t) { t.title = ""; } },
    { "title non-ASCII", "title", "'Zürich café ☕'", [](Task& t) { t.title = "Zürich café ☕"; } },
    { "id NULL", "id", "NULL", [](Task& t) { t.id = ""; } },
    { "grp BLOB", "grp", "X'7461736B73'", [](Task& t) { t.group = ""; } },
    { "parent_id REAL", "parent_id", "1.0", [](Task& t) { t.parent_id.reset(); } },
    { "notes INTEGER", "notes", "3", [](Task& t) { t.notes.reset(); } },
    { "renamed INTEGER 2", "renamed", "2", [](Task& t) { t.renamed = false; } },
    { "priority REAL 1.0", "priority", "1.0", [](Task&) {} },
    { "priority TEXT 1", "priority", "'1'", [](Task& t) { t.priority = false; } },
    { "open_ref not JSON", "open_ref", "'{kind'", [](Task& t) { t.open_ref.reset(); } },
    { "open_ref JSON array", "open_ref", "'[1,2]'", [](Task& t) { t.open_ref.reset(); } },
    { "open_ref INTEGER", "open_ref", "5", [](Task& t) { t.open_ref.reset(); } },
    { "open_ref outlook mixed case, bad message id", "open_ref",
        R"('{"kind":"outlook","entryId":"aB3f","messageId":"a@b","extra":true}')",
        [](Task& t) { t.open_ref = outlook_open_ref("aB3f", std::nullopt); } },
    { "open_ref outlook with neither id", "open_ref", R"('{"kind":"outlook","entryId":"x","messageId":5}')",
        [](Task& t) { t.open_ref.reset(); } },
    { "open_ref kind in capitals", "open_ref", R"('{"kind":"Outlook","entryId":"00AB"}')",
        [](Task& t) { t.open_ref.reset(); } },
    { "open_ref slack", "open_ref",
        R"('{"kind":"slack","permalink":"https://acme.slack.com/archives/C1/p2","x":1}')",
        [](Task& t) { t.open_ref = slack_open_ref("https://acme.slack.com/archives/C1/p2"); } },
    { "open_ref slack on another host", "open_ref",
        R"('{"kind":"slack","permalink":"https://example.com/archives/C1/p2"}')",
        [](Task& t) { t.open_ref.reset(); } },
    { "open_ref slack over http", "open_ref",
        R"('{"kind":"slack","permalink":"http://acme.slack.com/archives/C1/p2"}')",
        [](Task& t) { t.open_ref.reset(); } },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RowCase. Without it a failing case would be shown as raw bytes.
void PrintTo(RowCase const& c, std::ostream* out)
{
    *out << c.name;
}

class TaskRowTest : public ::testing::TestWithParam<RowCase> { };

TEST_P(TaskRowTest, ReadsAsTheRulesSay)
{
    auto const& c = GetParam();
    auto row = good_row();
    // The key must be one that good_row already has. A misspelt column would be added to the map
    // and make the INSERT fail.
    row[c.column] = c.literal;
    Task expected = good_task();
    c.expect(expected);
    Task task = read_row(untyped_tasks_table, row);
    EXPECT_EQ(task_to_json(task), task_to_json(expected));
    // The JSON form turns any position that is not finite into null, so the comparison above could
    // not tell NaN from infinity. The number itself is compared for that reason.
    EXPECT_EQ(task.position, expected.position);
}

// GoogleTest allows only letters, digits and underscores in these names and needs them to be
// unique. The case names contain blanks and signs, so they go through test_name first.
INSTANTIATE_TEST_SUITE_P(Rows, TaskRowTest, ::testing::ValuesIn(row_cases),
    [](auto const& info) { return testing::test_name(info.param.name); });

TEST(TaskRow, ColumnsAnOlderFileLacksReadAsDefaults)
{
    // Neither priority nor open_ref, and the columns in another order.
    auto row = good_row();
    // The INSERT names every key of the row, so each column the table below lacks has to be
    // removed here or the statement would fail.
    row.erase("priority");
    row.erase("open_ref");
    row.erase("notes");
    std::string table
        = "CREATE TABLE tasks (position REAL, title TEXT, id TEXT PRIMARY KEY, grp TEXT, source TEXT, "
          "source_id TEXT, url TEXT, done INTEGER, created_at INTEGER, done_at INTEGER, "
          "deleted_at INTEGER, parent_id TEXT, hint TEXT, reason TEXT, source_title TEXT, "
          "renamed INTEGER, titled_by TEXT, source_text TEXT, sender TEXT, "
          "remind_at INTEGER, reminded_at INTEGER)";
    // SELECT * returns columns in table order, here with position first and id third, so this
    // passes only if the reader does not count on a fixed column order.
    Task task = read_row(table, row);
    Task expected = good_task();
    expected.priority = false;
    expected.open_ref.reset();
    expected.notes.reset();
    EXPECT_EQ(task, expected);
}

TEST(TaskRow, NaNPositionNeverReachesTheRecord)
{
    // SQLite stores a NaN as NULL; reading it must still give a number.
    auto connection = open_memory();
    ASSERT_TRUE(connection.exec(untyped_tasks_table));
    // Columns not named here are NULL, so the reader also has to get through a row that is almost
    // empty.
    auto insert = connection.prepare("INSERT INTO tasks (id, grp, position) VALUES ('n', 'tasks', ?)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, std::nan("")));
    ASSERT_TRUE(insert->run());
    auto statement = connection.prepare("SELECT * FROM tasks");
    ASSERT_TRUE(statement && statement->step().value_or(false));
    // This would fail for a NaN as well, since NaN is not equal to any number.
    EXPECT_EQ(task_from_row(*statement).position, 0.0);
}

// A change made to good_task before tidying, whether the task survives, and the change expected
// afterwards. expect is nullptr where kept is false, because a dropped task has no contents to
// compare.
struct SanitizeCase {
    char const* name;
    std::function<void(Task&)> stored;
    bool kept;
    std::function<void(Task&)> expect;
};

// Only an empty id or an unaccepted group drops the task; the other bad values cost just their own
// field. Matching is exact: "Tasks" and "tasks " are refused as groups, and "maybe-done " loses
// the hint rather than being trimmed. Blanks are treated field by field: a sender is trimmed and
// its inner runs folded to one blank, notes of blank lines are removed, yet a source title of two
// blanks stays. Texts over the limit are cut, not dropped, so 250 characters of reason become 200.
std::vector<SanitizeCase> const sanitize_cases {
    { "good task", [](Task&) {}, true, [](Task&) {} },
    { "empty id", [](Task& t) { t.id = ""; }, false, nullptr },
    { "group with capital", [](Task& t) { t.group = "Tasks"; }, false, nullptr },
    { "group with blank", [](Task& t) { t.group = "tasks "; }, false, nullptr },
    { "group empty", [](Task& t) { t.group = ""; }, false, nullptr },
    { "group weekly", [](Task& t) { t.group = "weekly"; }, true, [](Task& t) { t.group = "weekly"; } },
    { "group suggested", [](Task& t) { t.group = "suggested"; }, true,
        [](Task& t) { t.group = "suggested"; } },
    { "empty title stays", [](Task& t) { t.title = ""; }, true, [](Task& t) { t.title = ""; } },
    { "hint other text", [](Task& t) { t.hint = "maybe-done "; }, true, [](Task& t) { t.hint.reset(); } },
    { "titledBy other text", [](Task& t) { t.titled_by = "AI"; }, true,
        [](Task& t) { t.titled_by.reset(); } },
    { "sender only blanks", [](Task& t) { t.sender = "   \t "; }, true, [](Task& t) { t.sender.reset(); } },
    { "sender folded", [](Task& t) { t.sender = "  Ana   Lee "; }, true,
        [](Task& t) { t.sender = "Ana Lee"; } },
    { "reason cut to 200", [](Task& t) { t.reason = std::string(250, 'r'); }, true,
        [](Task& t) { t.reason = std::string(200, 'r'); } },
    { "reason empty", [](Task& t) { t.reason = ""; }, true, [](Task& t) { t.reason.reset(); } },
    { "sourceTitle empty", [](Task& t) { t.source_title = ""; }, true,
        [](Task& t) { t.source_title.reset(); } },
    { "sourceTitle blanks kept", [](Task& t) { t.source_title = "  "; }, true,
        [](Task& t) { t.source_title = "  "; } },
    { "notes cut to 10000", [](Task& t) { t.notes = std::string(10001, 'n'); }, true,
        [](Task& t) { t.notes = std::string(10000, 'n'); } },
    { "notes only blank lines", [](Task& t) { t.notes = "\n \n"; }, true, [](Task& t) { t.notes.reset(); } },
    { "sourceText cut to 2000", [](Task& t) { t.source_text = std::string(2001, 's'); }, true,
        [](Task& t) { t.source_text = std::string(2000, 's'); } },
};

void PrintTo(SanitizeCase const& c, std::ostream* out)
{
    *out << c.name;
}

class SanitizeTest : public ::testing::TestWithParam<SanitizeCase> { };

TEST_P(SanitizeTest, TidiesOrDrops)
{
    auto const& c = GetParam();
    Task task = good_task();
    c.stored(task);
    bool kept = sanitize_loaded_task(task);
    ASSERT_EQ(kept, c.kept);
    // Returning here is required: the dropped cases have an empty expect, and calling an empty
    // std::function throws.
    if (!kept)
        return;
    // Starting again from good_task means the whole record is compared, so tidying one field must
    // leave all others as they were.
    Task expected = good_task();
    c.expect(expected);
    EXPECT_EQ(task, expected);
}

INSTANTIATE_TEST_SUITE_P(Tasks, SanitizeTest, ::testing::ValuesIn(sanitize_cases),
    [](auto const& info) { return testing::test_name(info.param.name); });

// Entry ids are hex digits in either case. One digit is too short, 1000 are accepted and 1001 are
// not. The trailing newline case makes sure the whole text is matched, not just up to the line
// end.
TEST(OpenRefIds, EntryIdLengthsAndDigits)
{
    EXPECT_FALSE(is_entry_id("A"));
    EXPECT_TRUE(is_entry_id("aF"));
    EXPECT_TRUE(is_entry_id(std::string(1000, 'e')));
    EXPECT_FALSE(is_entry_id(std::string(1001, 'e')));
    EXPECT_FALSE(is_entry_id("0G"));
    EXPECT_FALSE(is_entry_id("00\n"));
    EXPECT_FALSE(is_entry_id(""));
}

// The limit is 995 characters between the angle brackets. 995 times é takes 1990 bytes and still
// passes, while one more character of any width fails.
TEST(OpenRefIds, MessageIdCountsCharactersNotBytes)
{
    auto wrapped = [](std::string inner) { return "<" + inner + ">"; };
    std::string e_acute = "\xC3\xA9";
    std::string inner_995;
    for (int i = 0; i < 995; ++i)
        inner_995 += e_acute;
    EXPECT_TRUE(is_message_id(wrapped(inner_995)));
    EXPECT_FALSE(is_message_id(wrapped(inner_995 + "x")));
    EXPECT_TRUE(is_message_id(wrapped(std::string(995, 'x'))));
    EXPECT_FALSE(is_message_id(wrapped(std::string(996, 'x'))));
    EXPECT_TRUE(is_message_id("<a@b>"));
    EXPECT_FALSE(is_message_id("<>"));
    EXPECT_FALSE(is_message_id("a@b"));
    EXPECT_FALSE(is_message_id("<a b>"));
    // The literal is split because a hex escape takes in every hex digit that follows it, and the
    // b of "b>" is one. Joined, \xA0b would be read as a single escape.
    EXPECT_FALSE(is_message_id("<a\xC2\xA0"
                               "b>")); // no-break space
    EXPECT_FALSE(is_message_id("<a\xE3\x80\x80"
                               "b>")); // ideographic space
    EXPECT_FALSE(is_message_id("<a<b>"));
    EXPECT_FALSE(is_message_id("<a>b>"));
    EXPECT_FALSE(is_message_id("<a@b>\n"));
    // C0 AF is an overlong encoding of a slash, which UTF-8 forbids, so the id is refused although
    // it has no blank or inner bracket.
    EXPECT_FALSE(is_message_id("<a\xC0\xAF>"));
    // Every ASCII character, as the Unicode tables class it.
    for (char32_t c = 0; c < 0x80; ++c) {
        // ICU's White_Space property covers tab to carriage return (0x09 to 0x0D) and the blank in
        // this range. Other control characters, such as NUL and 0x1C to 0x1F, are therefore
        // expected to be accepted.
        bool const refused = c == '<' || c == '>' || u_isUWhiteSpace(static_cast<UChar32>(c));
        // std::string(1, c) keeps a NUL as a real character, so the first round tests a
        // five-character id and not one cut short.
        EXPECT_EQ(is_message_id("<a" + std::string(1, static_cast<char>(c)) + "b>"), !refused)
            << static_cast<int>(c);
    }
}

// A reference needs a known kind given as text, and at least one usable value for that kind. An
// absent or null id stays in the result as null beside a good one, while unknown keys such as z
// disappear.
TEST(OpenRefClean, KeepsOnlyTheKeysOfItsKind)
{
    auto cleaned
        = clean_open_ref(json::parse(R"({"kind":"outlook","messageId":"<m@x>","entryId":null,"z":1})"));
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->dump(), R"({"entryId":null,"kind":"outlook","messageId":"<m@x>"})");
    EXPECT_FALSE(clean_open_ref(json::parse(R"({"kind":5})")));
    EXPECT_FALSE(clean_open_ref(json::parse(R"({"permalink":"https://acme.slack.com/a"})")));
    EXPECT_FALSE(clean_open_ref(json("outlook")));
    EXPECT_FALSE(clean_open_ref(json::parse(R"({"kind":"slack","permalink":7})")));
    EXPECT_FALSE(clean_open_ref(json::parse(R"({"kind":"teams","permalink":"https://acme.slack.com/a"})")));
}

// References in the form the save writes are read without the JSON parser;
// every text must still read exactly as parsing and cleaning it would.
TEST(OpenRefRow, ReadsAsParsingAndCleaningWould)
{
    // Keys are in alphabetical order without blanks, as a dump of the JSON object gives them. Some
    // texts are well formed but hold ids or links that must be refused, so the quick path has to
    // apply the same checks as cleaning does.
    std::vector<std::string> const written = {
        R"({"entryId":null,"kind":"outlook","messageId":"<m-1@example.com>"})",
        R"({"entryId":"00AB","kind":"outlook","messageId":null})",
        R"({"entryId":"00AB","kind":"outlook","messageId":"<a@b>"})",
        R"({"entryId":null,"kind":"outlook","messageId":null})",
        R"({"entryId":"zz","kind":"outlook","messageId":"<a b>"})",
        R"({"entryId":"00ab","kind":"outlook","messageId":"<caf)"
        "\xC3\xA9"
        R"(@b>"})",
        R"({"kind":"slack","permalink":"https://acme.slack.com/archives/C1/p2"})",
        R"({"kind":"slack","permalink":"https://example.com/archives/C1/p2"})",
    };
    // Chosen to break or bend JSON: quotes, escapes and structure marks, a raw control character
    // that strings may not contain, 0x7F which they may, a full two-byte é, and its first byte
    // alone, which is invalid UTF-8.
    std::vector<std::string> const pieces = { "\"", "\\", "\\\"", "\\u00e9", "\\n", " ", "{", "}", ",", ":",
        "null", "x", "0", "<", ">", "\x01", "\x7F", "\xC3\xA9", "\xC3" };
    auto connection = open_memory();
    ASSERT_TRUE(connection.exec("CREATE TABLE tasks (id, open_ref)"));
    // Emptying the table first leaves exactly one row for the SELECT. Binding the text instead of
    // pasting it into the SQL lets quotes and odd bytes through unchanged.
    auto read = [&](std::string const& text) {
        EXPECT_TRUE(connection.exec("DELETE FROM tasks"));
        auto insert = connection.prepare("INSERT INTO tasks (id, open_ref) VALUES ('a', ?)");
        EXPECT_TRUE(insert && insert->bind(1, text) && insert->run());
        auto statement = connection.prepare("SELECT * FROM tasks");
        EXPECT_TRUE(statement && statement->step().value_or(false));
        return task_from_row(*statement).open_ref;
    };
    // The slow but simple reading that serves as the yardstick. Passing false to json::parse turns
    // exceptions off, so broken text comes back as a discarded value and counts as no reference.
    auto parsed_and_cleaned = [](std::string const& text) -> std::optional<OpenRef> {
        if (!is_valid_utf8(text))
            return std::nullopt;
        auto value = json::parse(text, nullptr, false);
        return value.is_discarded() ? std::nullopt : clean_open_ref(value);
    };

    // The fixed seed makes a run repeatable, so a failing text turns up again at the same round
    // with the same standard library.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick_piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> pick_edit(0, 2);
    for (int round = 0; round < 3000; ++round) {
        // Takes the texts in turn. Round 100, for instance, starts from index 4 of the eight and
        // gets one edit; round 101 starts from index 5 and gets two.
        std::string text = written[static_cast<std::size_t>(round) % written.size()];
        // The first rounds read each text as written, the others one or two edits of it.
        for (int edits = round < 100 ? 0 : 1 + round % 2; edits > 0; --edits) {
            // Both ends are included, hence the minus one. The text cannot become empty, which
            // would make size() - 1 wrap around: at most two edits are made, each removes at most
            // one byte, and every starting text is far longer.
            std::size_t const at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
            switch (pick_edit(random)) {
            case 0:
                // Edits work on bytes, not characters, so this can also split the é of one text
                // and leave invalid UTF-8.
                text.erase(at, 1);
                break;
            case 1:
                text.insert(at, pieces[pick_piece(random)]);
                break;
            default:
                text.replace(at, 1, pieces[pick_piece(random)]);
                break;
            }
        }
        SCOPED_TRACE(text);
        EXPECT_EQ(read(text), parsed_and_cleaned(text));
        // Stops at the first mismatch, so the log shows one failing text from the trace above and
        // not thousands.
        if (::testing::Test::HasFailure())
            break;
    }
}

// Unset optional fields must appear as null and not be left out. The source was never set, so
// "manual" is the record's own default, and position prints as 2.0 because it is a floating-point
// value.
TEST(TaskJson, AllKeysPresentSortedAndCompact)
{
    Task task;
    task.id = "t1";
    task.title = "Write";
    task.group = "tasks";
    task.created_at = 12;
    task.position = 2;
    task.open_ref = outlook_open_ref(std::nullopt, "<m@x>");
    EXPECT_EQ(task_to_json(task).dump(),
        R"({"createdAt":12,"deletedAt":null,"done":false,"doneAt":null,"group":"tasks","hint":null,"id":"t1",)"
        R"("notes":null,"openRef":{"entryId":null,"kind":"outlook","messageId":"<m@x>"},"parentId":null,)"
        R"("position":2.0,"priority":false,"reason":null,"remindAt":null,"remindedAt":null,"renamed":false,)"
        R"("sender":null,"source":"manual","sourceId":null,"sourceText":null,"sourceTitle":null,"title":"Write",)"
        R"("titledBy":null,"url":null})");
    // Counts top-level keys, one for each of the 24 columns in the untyped table. A new field has
    // to be added there, in good_row, in good_task and here.
    EXPECT_EQ(task_to_json(good_task()).size(), 24u);
}

// JSON has no way to write infinity or NaN. The check is on the value, not on its dumped text,
// because the library prints a stored NaN as null even though the value is still a number.
TEST(TaskJson, PositionThatIsNotFiniteIsNull)
{
    Task task = good_task();
    task.position = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(task_to_json(task)["position"].is_null());
    task.position = std::nan("");
    EXPECT_TRUE(task_to_json(task)["position"].is_null());
}

} // namespace
} // namespace zelvo
