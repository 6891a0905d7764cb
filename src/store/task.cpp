/*
 * Turns database rows into task records and task records into JSON objects. Rows are read
 * leniently: `task_columns` finds the columns by name, `task_from_row` fills a `Task` with
 * defaults for what it cannot use, and `sanitize_loaded_task` is the separate second step that
 * rejects or tidies the result. The stored open reference has two ways in, a direct reader for the
 * exact text the save writes and the JSON parser for the rest. Both apply the same id and
 * permalink tests and end in the same two builders, so a reference has one shape however it
 * arrived.
 */
#include "store/task.hpp"

#include "store/columns.hpp"
#include "store/numbers.hpp"
#include "text/clean.hpp"
#include "text/clean_detail.hpp"
#include "text/hex.hpp"
#include "text/slack_permalink.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zelvo {

namespace {

// The position of each column in `column_names` and in `TaskColumns::index`. The three must keep
// the same order, because a value is found only through its number here.
enum Column {
    IdColumn,
    TitleColumn,
    GroupColumn,
    SourceColumn,
    SourceIdColumn,
    UrlColumn,
    DoneColumn,
    CreatedAtColumn,
    DoneAtColumn,
    DeletedAtColumn,
    ParentIdColumn,
    PositionColumn,
    HintColumn,
    ReasonColumn,
    SourceTitleColumn,
    RenamedColumn,
    TitledByColumn,
    NotesColumn,
    SourceTextColumn,
    OpenRefColumn,
    SenderColumn,
    RemindAtColumn,
    RemindedAtColumn,
    PriorityColumn,
    ColumnCount,
};
// Checks the count alone. Two names swapped in the enum or in the list below would still compile
// and read each other's column.
static_assert(ColumnCount == std::tuple_size_v<decltype(TaskColumns::index)>);

// A name left out at the end would compile too, as an empty view, so a new column needs its entry
// both here and in the enum.
constexpr std::array<std::string_view, ColumnCount> column_names {
    "id",
    "title",
    "grp",
    "source",
    "source_id",
    "url",
    "done",
    "created_at",
    "done_at",
    "deleted_at",
    "parent_id",
    "position",
    "hint",
    "reason",
    "source_title",
    "renamed",
    "titled_by",
    "notes",
    "source_text",
    "open_ref",
    "sender",
    "remind_at",
    "reminded_at",
    "priority",
};

// Takes a whole number as well as a fraction, since a position may be stored as either; text, null
// and a missing column give 0.
double read_real(Statement const& row, int column)
{
    if (column < 0)
        return 0;
    auto value = row.column(column);
    switch (value.type()) {
    case ColumnType::Float: {
        double number = value.real();
        // NaN is unequal to itself, so a task holding one would never compare equal to its own
        // copy under the defaulted `operator==`. Infinity passes here and is dealt with in
        // `task_to_json`.
        return std::isnan(number) ? 0 : number;
    }
    case ColumnType::Integer:
        return static_cast<double>(value.int64());
    default:
        return 0;
    }
}

bool read_flag(Statement const& row, int column)
{
    // An absent value is unequal to 1, so a missing column reads as false without a test of its
    // own.
    return read_integer(row, column) == 1;
}

// Moves `text` past `prefix` when it starts with it.
bool skip(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// A JSON null, or a JSON string without escapes whose bytes read as they stand,
// at the start of `text`; moves `text` past it. Absent for anything else.
std::optional<std::optional<std::string_view>> plain_json_value(std::string_view& text)
{
    // Two levels: the outer optional tells whether a value was read at all, the inner one is empty
    // for a JSON null.
    if (skip(text, "null"))
        return std::optional<std::string_view>();
    if (!text.starts_with('"'))
        return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            // For `"AB",` the closing quote is at i = 3: the value is the 2 bytes from 1, and 4
            // bytes are removed, which leaves the comma for the next `skip`.
            auto value = text.substr(1, i - 1);
            text.remove_prefix(i + 1);
            return value;
        }
        // A backslash needs decoding and a raw control byte is not allowed in a JSON string, so
        // both are left to the real parser.
        if (c == '\\' || c < 0x20)
            return std::nullopt;
    }
    return std::nullopt;
}

// The references the save writes, read without a JSON parser: the reference
// `clean_open_ref` makes of them. Absent when the text has any other shape.
std::optional<std::optional<OpenRef>> read_written_open_ref(std::string_view text)
{
    // A null or an id that fails its test becomes absent by itself, without spoiling the other id.
    // The copy is needed because the views point into the row's text while the builders take owned
    // strings.
    auto member = [](std::optional<std::string_view> value, bool (*test)(std::string_view)) {
        return value && test(*value) ? std::optional<std::string>(*value) : std::nullopt;
    };
    // This matches only the compact form with the keys in sorted order, the order in which
    // nlohmann's default object keeps them. A change to the keys in `outlook_open_ref` must be
    // made here too, or each such row takes the slower parser.
    if (skip(text, R"({"entryId":)")) {
        auto entry_id = plain_json_value(text);
        if (!entry_id || !skip(text, R"(,"kind":"outlook","messageId":)"))
            return std::nullopt;
        auto message_id = plain_json_value(text);
        if (!message_id || text != "}")
            return std::nullopt;
        auto entry = member(*entry_id, is_entry_id);
        auto message = member(*message_id, is_message_id);
        // The outer optional is filled and the inner one empty: the text was understood but holds
        // no valid id, so `read_open_ref` does not parse it a second time.
        if (!entry && !message)
            return std::optional<OpenRef>();
        return outlook_open_ref(std::move(entry), std::move(message));
    }
    if (skip(text, R"({"kind":"slack","permalink":)")) {
        auto permalink = plain_json_value(text);
        // Unlike the ids above, a null permalink is not a written form; it goes to the parser, and
        // `clean_open_ref` then finds no string.
        if (!permalink || !*permalink || text != "}")
            return std::nullopt;
        auto accepted = is_slack_permalink(**permalink);
        if (!accepted)
            return std::optional<OpenRef>();
        return slack_open_ref(std::move(*accepted));
    }
    return std::nullopt;
}

std::optional<OpenRef> read_open_ref(Statement const& row, int column)
{
    auto text = text_in_row(row, column);
    if (!text)
        return std::nullopt;
    // True whenever the shape was recognised, even if the reference inside is absent; that inner
    // result is what gets returned.
    if (auto written = read_written_open_ref(*text))
        return std::move(*written);
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // instead of throwing.
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return clean_open_ref(value);
}

using Cleaner = std::string (*)(std::string_view, std::size_t);
using CleanTest = bool (*)(std::string_view, std::size_t);

// The text through a cleaner; an empty result is absent. A text the cleaner
// would give back as it is stays where it is.
void clean_optional(std::optional<std::string>& field, Cleaner cleaner, CleanTest is_clean, size_t limit)
{
    // An empty text may not take the shortcut even if it counts as clean, since that would keep a
    // present but empty field.
    if (!field || (!field->empty() && is_clean(*field, limit)))
        return;
    auto cleaned = cleaner(*field, limit);
    if (cleaned.empty())
        field.reset();
    else
        field = std::move(cleaned);
}

template<typename T> nlohmann::json or_null(std::optional<T> const& value)
{
    if (!value)
        return nullptr;
    return *value;
}

} // namespace

bool is_task_group(std::string_view group)
{
    return group == "tasks" || group == "reply" || group == "weekly" || group == "suggested";
}

TaskColumns task_columns(Statement const& statement)
{
    TaskColumns columns;
    for (size_t i = 0; i < ColumnCount; ++i)
        columns.index[i] = statement.column_index(column_names[i]);
    return columns;
}

// Looks up all the names again for this one row; a loop over many rows should call `task_columns`
// once and use the overload below.
Task task_from_row(Statement const& row)
{
    return task_from_row(row, task_columns(row));
}

// `found` must come from a statement with the same result columns in the same order, because the
// values are fetched by number alone.
Task task_from_row(Statement const& row, TaskColumns const& found)
{
    auto const& columns = found.index;
    Task task;
    // A missing id or group becomes an empty text here, which is what later makes
    // `sanitize_loaded_task` refuse the task.
    task.id = read_text(row, columns[IdColumn]).value_or("");
    task.title = read_text(row, columns[TitleColumn]).value_or("");
    task.group = read_text(row, columns[GroupColumn]).value_or("");
    task.source = read_text(row, columns[SourceColumn]).value_or("manual");
    task.source_id = read_text(row, columns[SourceIdColumn]);
    task.url = read_text(row, columns[UrlColumn]);
    task.done = read_flag(row, columns[DoneColumn]);
    task.created_at = read_integer(row, columns[CreatedAtColumn]).value_or(0);
    task.done_at = read_integer(row, columns[DoneAtColumn]);
    task.deleted_at = read_integer(row, columns[DeletedAtColumn]);
    task.parent_id = read_text(row, columns[ParentIdColumn]);
    task.position = read_real(row, columns[PositionColumn]);
    task.hint = read_text(row, columns[HintColumn]);
    task.reason = read_text(row, columns[ReasonColumn]);
    task.source_title = read_text(row, columns[SourceTitleColumn]);
    task.renamed = read_flag(row, columns[RenamedColumn]);
    task.titled_by = read_text(row, columns[TitledByColumn]);
    task.notes = read_text(row, columns[NotesColumn]);
    task.source_text = read_text(row, columns[SourceTextColumn]);
    // The reference is validated while it is read, which is why `sanitize_loaded_task` does not
    // look at it.
    task.open_ref = read_open_ref(row, columns[OpenRefColumn]);
    task.sender = read_text(row, columns[SenderColumn]);
    task.remind_at = read_integer(row, columns[RemindAtColumn]);
    task.reminded_at = read_integer(row, columns[RemindedAtColumn]);
    task.priority = read_flag(row, columns[PriorityColumn]);
    return task;
}

bool sanitize_loaded_task(Task& task)
{
    // Tested before anything is changed, so a refused task is left as it was.
    if (task.id.empty() || !is_task_group(task.group))
        return false;
    // An absent optional also compares unequal to the text, and resetting it again does no harm.
    // The same holds for `titled_by` below.
    if (task.hint != "maybe-done")
        task.hint.reset();
    clean_optional(task.reason, clean_line, detail::is_clean_line, 200);
    if (task.source_title && task.source_title->empty())
        task.source_title.reset();
    if (task.titled_by != "ai")
        task.titled_by.reset();
    clean_optional(task.notes, clean_text, detail::is_clean_text, 10000);
    clean_optional(task.source_text, clean_text, detail::is_clean_text, 2000);
    clean_optional(task.sender, clean_line, detail::is_clean_line, 200);
    return true;
}

nlohmann::json task_to_json(Task const& task)
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = task.id;
    object["title"] = task.title;
    object["group"] = task.group;
    object["source"] = task.source;
    object["sourceId"] = or_null(task.source_id);
    object["url"] = or_null(task.url);
    object["done"] = task.done;
    object["createdAt"] = task.created_at;
    object["doneAt"] = or_null(task.done_at);
    object["deletedAt"] = or_null(task.deleted_at);
    object["parentId"] = or_null(task.parent_id);
    // JSON has no infinity or NaN, so such a position is sent as null rather than as a number.
    object["position"]
        = std::isfinite(task.position) ? nlohmann::json(task.position) : nlohmann::json(nullptr);
    object["hint"] = or_null(task.hint);
    object["reason"] = or_null(task.reason);
    object["sourceTitle"] = or_null(task.source_title);
    object["renamed"] = task.renamed;
    object["titledBy"] = or_null(task.titled_by);
    object["notes"] = or_null(task.notes);
    object["sourceText"] = or_null(task.source_text);
    serialize_open_ref(object, task.open_ref);
    object["sender"] = or_null(task.sender);
    object["remindAt"] = or_null(task.remind_at);
    object["remindedAt"] = or_null(task.reminded_at);
    object["priority"] = task.priority;
    return object;
}

// The number of digits need not be even: `abc` passes, while `a` is too short.
bool is_entry_id(std::string_view text)
{
    if (text.size() < 2 || text.size() > 1000)
        return false;
    return std::ranges::all_of(text, [](char c) { return is_hex_digit(static_cast<unsigned char>(c)); });
}

bool is_message_id(std::string_view text)
{
    // The shortest id that gets past this is one character between the brackets, such as `<a>`;
    // `<>` has only 2 bytes.
    if (text.size() < 3 || text.front() != '<' || text.back() != '>')
        return false;
    auto inner = text.substr(1, text.size() - 2);
    auto const* bytes = reinterpret_cast<uint8_t const*>(inner.data());
    // 995 characters take at most 4 bytes each.
    if (inner.size() > 995 * 4)
        return false;
    // The size test above keeps this at 3980 or less, so the cast cannot overflow.
    auto const length = static_cast<int32_t>(inner.size());
    int32_t count = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c = bytes[i];
        // ASCII, which most ids are, without a look into the Unicode tables.
        if (c < 0x80) {
            ++i;
            if (c == '<' || c == '>' || c == ' ' || (c >= '\t' && c <= '\r'))
                return false;
        } else {
            // Reads the character again from its first byte and moves `i` past it; `c` turns
            // negative when the bytes are not valid UTF-8.
            U8_NEXT(bytes, i, length, c);
            if (c < 0 || u_isUWhiteSpace(c))
                return false;
        }
        // The limit counts characters, not bytes: 995 two-byte characters fill 1990 bytes and
        // still pass.
        if (++count > 995)
            return false;
    }
    return count >= 1;
}

// Checks each type before `get_ref`, which throws on a mismatch. The result is built anew, so
// members other than the expected ones are dropped.
std::optional<OpenRef> clean_open_ref(nlohmann::json const& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string())
        return std::nullopt;
    auto const& name = kind->get_ref<std::string const&>();
    if (name == "slack") {
        auto permalink = value.find("permalink");
        if (permalink == value.end() || !permalink->is_string())
            return std::nullopt;
        auto accepted = is_slack_permalink(permalink->get_ref<std::string const&>());
        if (!accepted)
            return std::nullopt;
        return slack_open_ref(std::move(*accepted));
    }
    if (name == "outlook") {
        // A missing, non-string or failing id counts as absent. With entryId `zz` and messageId
        // `<a@b>` the first becomes null and the reference is still made.
        auto member = [&](char const* key, bool (*test)(std::string_view)) -> std::optional<std::string> {
            auto it = value.find(key);
            if (it == value.end() || !it->is_string() || !test(it->get_ref<std::string const&>()))
                return std::nullopt;
            return it->get<std::string>();
        };
        auto entry_id = member("entryId", is_entry_id);
        auto message_id = member("messageId", is_message_id);
        if (!entry_id && !message_id)
            return std::nullopt;
        return outlook_open_ref(std::move(entry_id), std::move(message_id));
    }
    return std::nullopt;
}

// Does not test the ids: callers must pass only accepted ones, and at least one of them.
OpenRef outlook_open_ref(std::optional<std::string> entry_id, std::optional<std::string> message_id)
{
    // Built member by member, in key order: an initializer list makes nlohmann
    // copy every value, and each look-up by key costs comparisons.
    nlohmann::json::object_t members;
    // The hint at the end saves the search only because the keys are added in ascending order:
    // entryId, kind, messageId.
    members.emplace_hint(
        members.end(), "entryId", entry_id ? nlohmann::json(std::move(*entry_id)) : nlohmann::json(nullptr));
    members.emplace_hint(members.end(), "kind", "outlook");
    members.emplace_hint(members.end(), "messageId",
        message_id ? nlohmann::json(std::move(*message_id)) : nlohmann::json(nullptr));
    return OpenRef(std::move(members));
}

// Takes the permalink as it is; both callers pass what `is_slack_permalink` accepted.
OpenRef slack_open_ref(std::string permalink)
{
    OpenRef object = nlohmann::json::object();
    object["kind"] = "slack";
    object["permalink"] = std::move(permalink);
    return object;
}

void serialize_open_ref(nlohmann::json& task_object, std::optional<OpenRef> const& open_ref)
{
    task_object["openRef"] = open_ref ? *open_ref : nlohmann::json(nullptr);
}

} // namespace zelvo
