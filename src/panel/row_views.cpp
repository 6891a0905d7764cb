/*
 * Turns tasks and database rows into JSON objects, and works out the host of a notice's link. Task
 * views come straight from `Task` values, with absent fields as null. The row readers step the
 * caller's statement until a row can be read, and return none when the rows end or a step fails,
 * so a caller repeats the call to get the next row. They read columns by number, so the query must
 * select them in that order. `link_host` sorts links by scheme and applies the matching host rule.
 */
#include "panel/row_views.hpp"

#include "store/columns.hpp"
#include "text/https_url.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace zelvo {

namespace {

using nlohmann::json;

// An absent value becomes null and not a missing key, so the objects keep the same set of keys.
json optional_json(auto const& value)
{
    return value ? json(*value) : json();
}

// The next row, or none when the rows are used up or the step failed.
bool next_row(Statement& query)
{
    auto row = query.step();
    return row && *row;
}

// Plain ranges, because std::isalpha depends on the locale and is undefined for negative char
// values.
bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_character(char c)
{
    return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The input as a URL parser sees it: leading and trailing controls and blanks
// trimmed, tabs and line breaks removed.
std::string url_input(std::string_view text)
{
    // Without the cast, bytes above 0x7F would be negative where char is signed, and would be
    // trimmed as blanks.
    auto const blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    std::string input;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r')
            input += c;
    return input;
}

// The authority after the slashes that open it, and what follows it.
struct Authority {
    // Both views point into the caller's text and hold only while it lives; `link_host` returns
    // owned strings for that reason.
    std::string_view host_and_port; // without the user name and password
    std::string_view rest;
};

Authority split_authority(std::string_view after_slashes, bool backslash_ends)
{
    std::size_t end = 0;
    while (end < after_slashes.size()) {
        char const c = after_slashes[end];
        if (c == '/' || c == '?' || c == '#' || (backslash_ends && c == '\\'))
            break;
        ++end;
    }
    std::string_view authority = after_slashes.substr(0, end);
    // The last @ counts, since the user part may hold one too: "a@b@host:81" leaves "host:81".
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return { authority, after_slashes.substr(end) };
}

// The host of a normalised https link: "https://" then the host, up to its port or path.
std::string_view https_host(std::string_view normalised)
{
    // Expects the prefix to be there and cuts it by length without checking.
    normalised.remove_prefix(std::string_view("https://").size());
    // A bracketed IPv6 address has colons of its own, so it is cut after the bracket: "[::1]:8443"
    // gives "[::1]".
    if (normalised.starts_with('['))
        return normalised.substr(0, normalised.find(']') + 1);
    return normalised.substr(0, normalised.find_first_of(":/?#"));
}

// A host of the special schemes, parsed as the https parser parses its own.
std::optional<std::string> special_host(std::string_view host_and_port)
{
    // The scheme is replaced by https so that one parser serves all the special schemes; only the
    // host is taken from the result.
    auto parsed = parse_https_url(std::string("https://").append(host_and_port));
    if (!parsed)
        return std::nullopt;
    return std::string(https_host(*parsed));
}

// A non-special scheme's host is opaque: kept as written, with controls and
// non-ASCII percent-encoded, and refused when it holds a forbidden character.
std::optional<std::string> opaque_host(std::string_view host_and_port)
{
    if (host_and_port.starts_with('['))
        return special_host(host_and_port.substr(0, host_and_port.find(']') + 1));
    std::string_view host = host_and_port.substr(0, host_and_port.find(':'));
    std::string_view port = host_and_port.substr(host.size());
    // An empty port passes, as in "host:", but a port with anything except digits refuses the
    // whole host.
    if (!port.empty() && !std::ranges::all_of(port.substr(1), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The explicit length keeps the leading NUL in the set; without it the view would end there
    // and be empty.
    static constexpr std::string_view forbidden { "\0\t\n\r #/:<>?@[\\]^|", 18 };
    std::string encoded;
    for (char c : host) {
        auto const byte = static_cast<unsigned char>(c);
        if (forbidden.find(c) != std::string_view::npos)
            return std::nullopt;
        // Works byte by byte, so a two-byte UTF-8 letter becomes two escapes: é turns into
        // "%C3%A9".
        if (byte < 0x20 || byte > 0x7E) {
            static constexpr char digits[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

} // namespace

// A stored reference with a text `kind` wins over the address. Otherwise a task without an address
// opens nothing, and one with an address is told apart by its source.
json task_opens(Task const& task)
{
    if (task.open_ref && task.open_ref->is_object()) {
        auto kind = task.open_ref->find("kind");
        if (kind != task.open_ref->end() && kind->is_string())
            return *kind;
    }
    if (!task.url)
        return nullptr;
    if (task.source == "slack")
        return "slack";
    if (task.source == "jira")
        return "jira";
    return "link";
}

json task_view_json(Task const& task)
{
    // The snapshot makes one per task after every change: the members go
    // straight into the object, in its own key order.
    json view = json::object();
    auto& members = view.get_ref<json::object_t&>();
    auto const put = [&members](char const* key, json value) {
        // The hint at the end makes each insertion cheap as long as the keys below stay in
        // ascending byte order. A new member has to go in its sorted place, and a repeated key
        // would be ignored.
        members.emplace_hint(members.end(), key, std::move(value));
    };
    put("createdAt", task.created_at);
    put("deletedAt", optional_json(task.deleted_at));
    put("done", task.done);
    put("doneAt", optional_json(task.done_at));
    put("group", task.group);
    put("hint", optional_json(task.hint));
    put("id", task.id);
    put("notes", optional_json(task.notes));
    put("opens", task_opens(task));
    put("parentId", optional_json(task.parent_id));
    // JSON has no form for NaN or infinity, so such a position is sent as null.
    put("position", std::isfinite(task.position) ? json(task.position) : json(nullptr));
    put("priority", task.priority);
    put("reason", optional_json(task.reason));
    put("remindAt", optional_json(task.remind_at));
    put("remindedAt", optional_json(task.reminded_at));
    put("renamed", task.renamed);
    put("sender", optional_json(task.sender));
    put("source", task.source);
    put("sourceId", optional_json(task.source_id));
    put("sourceText", optional_json(task.source_text));
    put("sourceTitle", optional_json(task.source_title));
    put("title", task.title);
    put("titledBy", optional_json(task.titled_by));
    put("url", optional_json(task.url));
    return view;
}

json history_row_json(Task const& task)
{
    // A list made up of pairs that begin with a string becomes a JSON object, not an array.
    return { { "id", task.id }, { "title", task.title }, { "group", task.group }, { "source", task.source },
        { "parentId", optional_json(task.parent_id) }, { "doneAt", optional_json(task.done_at) },
        { "deletedAt", optional_json(task.deleted_at) } };
}

json history_rows_json(std::vector<Task> const& page)
{
    json rows = json::array();
    for (auto const& task : page)
        rows.push_back(history_row_json(task));
    return rows;
}

json trash_rows_json(std::vector<TrashEntry> const& page)
{
    json rows = json::array();
    for (auto const& entry : page) {
        json row = history_row_json(entry.task);
        // The sub-items use the plain history row, so they carry no `subs` of their own.
        row["subs"] = history_rows_json(entry.subs);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<json> filtered_row_json(Statement& query)
{
    while (next_row(query)) {
        auto source_id = read_text(query, 0);
        auto subject = read_text(query, 1);
        auto sender = read_text(query, 2);
        auto reason = read_text(query, 3);
        // NULL is a valid answer here and keeps the row. A value that is present but cannot be
        // read as an integer drops it, and the loop moves on to the next row.
        bool const no_rule = query.column_type(4) == ColumnType::Null;
        auto rule_id = read_integer(query, 4);
        auto at = read_integer(query, 5);
        if (!source_id || !subject || !sender || !reason || (!no_rule && !rule_id) || !at)
            continue;
        return json { { "sourceId", *source_id }, { "subject", *subject }, { "sender", *sender },
            { "reason", *reason }, { "ruleId", optional_json(rule_id) }, { "at", *at } };
    }
    return std::nullopt;
}

std::optional<json> outbox_row_json(Statement& query)
{
    while (next_row(query)) {
        auto source = read_text(query, 0);
        auto count = read_integer(query, 1);
        // NULL stands for no error; text that is there but unreadable skips the row.
        bool const no_error = query.column_type(2) == ColumnType::Null;
        auto last_error = read_text(query, 2);
        if (!source || !count || (!no_error && !last_error))
            continue;
        return json { { "source", *source }, { "n", *count }, { "lastError", optional_json(last_error) } };
    }
    return std::nullopt;
}

std::optional<json> notice_row_json(Statement& query)
{
    while (next_row(query)) {
        auto id = read_text(query, 0);
        auto kind = read_text(query, 1);
        auto title = read_text(query, 2);
        auto body = read_text(query, 3);
        bool const no_link = query.column_type(4) == ColumnType::Null;
        auto link = read_text(query, 4);
        auto sent_at = read_integer(query, 5);
        if (!id || !kind || !title || !body || (!no_link && !link) || !sent_at)
            continue;
        // Only whether there is a link and its host go out, not the address itself. The host is
        // null when the link has none that can be read, and a notice counts as read once column 6
        // holds anything.
        return json { { "id", *id }, { "kind", *kind }, { "title", *title }, { "body", *body },
            { "link", !no_link }, { "host", link ? optional_json(link_host(*link)) : json() },
            { "sentAt", *sent_at }, { "read", query.column_type(6) != ColumnType::Null } };
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, int64_t>> sender_count_row(Statement& query)
{
    while (next_row(query)) {
        auto sender = read_text(query, 0);
        auto count = read_integer(query, 1);
        if (sender && count)
            return std::pair { std::move(*sender), *count };
    }
    return std::nullopt;
}

std::optional<std::string> link_host(std::string_view link)
{
    std::string const input = url_input(link);
    std::string_view text = input;
    if (text.empty() || !is_ascii_alpha(text.front()))
        return std::nullopt;
    std::size_t colon = 0;
    while (colon < text.size() && is_scheme_character(text[colon]))
        ++colon;
    if (colon == text.size() || text[colon] != ':')
        return std::nullopt;
    std::string scheme(text.substr(0, colon));
    // Schemes compare without regard to case, so "HTTPS:" has to match the lower-case list below.
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view after = text.substr(colon + 1);

    static constexpr std::array<std::string_view, 5> special { "http", "https", "ws", "wss", "ftp" };
    if (std::ranges::find(special, scheme) != special.end()) {
        while (!after.empty() && (after.front() == '/' || after.front() == '\\'))
            after.remove_prefix(1);
        return special_host(split_authority(after, true).host_and_port);
    }
    bool const file = scheme == "file";
    auto const slash = [&](std::size_t i) { return after[i] == '/' || (file && after[i] == '\\'); };
    // The size is tested first because `slash` indexes without a check. Without two slashes there
    // is no authority: a file link is then local, any other scheme has no host.
    if (after.size() < 2 || !slash(0) || !slash(1))
        return file ? std::optional<std::string>("") : std::nullopt;
    auto authority = split_authority(after.substr(2), file).host_and_port;
    if (!file)
        return opaque_host(authority);
    if (authority.empty())
        return std::string();
    auto host = special_host(authority);
    if (host && *host == "localhost")
        return std::string();
    return host;
}

} // namespace zelvo
