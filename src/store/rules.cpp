/*
 * Saves the user's rules in table `rules` and tests senders against them. add_rule cleans and
 * normalises a value before storing it, and the two sender tests lower-case the sender in the same
 * way, so plain equality is enough to match an address. Both tests load the table through
 * list_rules, which turns rows into JSON with rule_row_to_json, and they stop at the first match
 * in id order. add_rule reports its errors to the caller, while deleting, pausing and counting
 * matches drop theirs.
 */
#include "store/rules.hpp"

#include "os/clock.hpp"
#include "store/columns.hpp"
#include "text/case_mapping.hpp"
#include "text/clean.hpp"
#include "text/domain.hpp"
#include "text/plain_text.hpp"

#include <array>

namespace zelvo {

namespace {

// Passed to clean_line for both the value and the text of a new rule.
constexpr size_t rule_text_limit = 200;

// The kinds add_rule accepts, compared exactly, so "Priority" is refused. normalise_value and the
// sender tests spell some of these names again, so a renamed kind must change there too.
constexpr std::array rule_kinds { std::string_view("note"), std::string_view("priority"),
    std::string_view("mute-jira"), std::string_view("route-sender"), std::string_view("ignore-sender"),
    std::string_view("ignore-domain") };

bool is_rule_kind(std::string_view kind)
{
    for (auto known : rule_kinds) {
        if (kind == known)
            return true;
    }
    return false;
}

// Brings a value to the form it is stored and compared in. For "mute-jira", "abc-1" becomes
// "ABC-1"; a note keeps its case; the priority and ignore kinds need lower case because the sender
// tests compare them with a lower-cased sender.
std::string normalise_value(std::string_view kind, std::string const& value)
{
    if (kind == "mute-jira")
        return upper_case(value);
    if (kind == "note")
        return value;
    return lower_case(value);
}

// Part after the last "@"; empty for a sender without one.
std::string_view domain_of(std::string_view lowered_sender)
{
    auto at = lowered_sender.rfind('@');
    if (at == std::string_view::npos)
        return {};
    return lowered_sender.substr(at + 1);
}

// The domain itself or any subdomain of it.
bool domain_matches(std::string_view domain, std::string_view rule_domain)
{
    // The check for an empty domain comes first so that a sender without "@" matches no domain
    // rule.
    return !domain.empty() && is_domain_or_subdomain(domain, rule_domain);
}

// A missing member or one of another JSON type reads as an empty string; calling get on a wrong
// type would throw.
std::string text_member(nlohmann::json const& rule, char const* key)
{
    auto found = rule.find(key);
    if (found == rule.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

// Only a JSON true pauses a rule; a missing or non-boolean member leaves it active.
bool is_paused(nlohmann::json const& rule)
{
    auto found = rule.find("paused");
    return found != rule.end() && found->is_boolean() && found->get<bool>();
}

// The rule reader is strict: a number of another storage type makes the row unreadable.
std::optional<int64_t> integer_column(Statement const& row, int column)
{
    if (row.column_type(column) != ColumnType::Integer)
        return std::nullopt;
    return row.column_int64(column);
}

} // namespace

// The column numbers follow the SELECT list in list_rules, so the two must change together.
std::optional<nlohmann::json> rule_row_to_json(Statement const& row)
{
    auto id = integer_column(row, 0);
    auto kind = read_text(row, 1);
    auto value = read_text(row, 2);
    auto text = read_text(row, 3);
    auto paused = integer_column(row, 4);
    auto matches = integer_column(row, 5);
    auto created_at = integer_column(row, 7);
    if (!id || !kind || !value || !text || !paused || !matches || !created_at)
        return std::nullopt;
    // Starts as JSON null and stays null for SQL NULL, which is what a rule has before its first
    // match.
    nlohmann::json last_match_at;
    if (row.column_type(6) == ColumnType::Integer)
        last_match_at = row.column_int64(6);
    else if (row.column_type(6) != ColumnType::Null)
        return std::nullopt;
    // Only the stored integer 1 reads as paused; any other integer reads as active.
    return nlohmann::json {
        { "id", *id },
        { "kind", *kind },
        { "value", *value },
        { "text", *text },
        { "paused", *paused == 1 },
        { "matches", *matches },
        { "lastMatchAt", last_match_at },
        { "createdAt", *created_at },
    };
}

std::vector<nlohmann::json> list_rules(Database& database)
{
    std::vector<nlohmann::json> rules;
    auto statement = database.prepare(
        "SELECT id, kind, value, text, paused, matches, last_match_at, created_at FROM rules ORDER BY id");
    if (!statement)
        return rules;
    for (;;) {
        // The result has two layers: whether the step worked, and whether it produced a row. The
        // loop ends on either a failure or the end of the rows.
        auto row = statement->step();
        if (!row || !*row)
            break;
        // An unreadable row is left out, and the rows after it are still listed.
        if (auto rule = rule_row_to_json(*statement))
            rules.push_back(std::move(*rule));
    }
    return rules;
}

std::expected<int64_t, std::string> add_rule(
    Database& database, std::string_view kind, std::string_view value, std::string_view text)
{
    if (!is_rule_kind(kind))
        return std::unexpected("Unknown kind of rule");
    // Cleaning comes before the empty check, so input of which cleaning leaves nothing is refused
    // as well.
    auto cleaned_value = clean_line(value, rule_text_limit);
    auto cleaned_text = clean_line(text, rule_text_limit);
    if (cleaned_value.empty() || cleaned_text.empty())
        return std::unexpected("A rule needs words");
    auto normalised = normalise_value(kind, cleaned_value);

    auto lookup = database.prepare("SELECT id FROM rules WHERE kind = ? AND value = ?");
    if (!lookup)
        return std::unexpected(lookup.error().message);
    if (auto bound = lookup->bind_all(kind, std::string_view(normalised)); !bound)
        return std::unexpected(bound.error().message);
    auto found = lookup->step();
    if (!found)
        return std::unexpected(found.error().message);
    // The same kind and value count as the same rule. Its id is returned, and its stored text and
    // match count stay as they were; the new text is not saved.
    if (*found && lookup->column_type(0) == ColumnType::Integer) {
        int64_t id = lookup->column_int64(0);
        if (auto resume = database.prepare("UPDATE rules SET paused = 0 WHERE id = ?")) {
            if (resume->bind(1, id))
                (void)resume->run();
        }
        return id;
    }

    // The columns left out take their defaults from the schema: paused 0, matches 0 and
    // last_match_at NULL.
    auto insert = database.prepare("INSERT INTO rules (kind, value, text, created_at) VALUES (?, ?, ?, ?)");
    if (!insert)
        return std::unexpected(insert.error().message);
    auto bound
        = insert->bind_all(kind, std::string_view(normalised), std::string_view(cleaned_text), now_ms());
    if (!bound)
        return std::unexpected(bound.error().message);
    if (auto ran = insert->run(); !ran)
        return std::unexpected(ran.error().message);
    return database.last_insert_rowid();
}

namespace {

// Runs a statement that answers no rows; a failure changes nothing and is not reported.
template<typename... Args>
void run_ignoring_failure(Database& database, std::string_view sql, Args const&... args)
{
    auto statement = database.prepare(sql);
    if (!statement || !statement->bind_all(args...))
        return;
    (void)statement->run();
}

} // namespace

void delete_rule(Database& database, int64_t id)
{
    run_ignoring_failure(database, "DELETE FROM rules WHERE id = ?", id);
}

void set_rule_paused(Database& database, int64_t id, bool paused)
{
    // The flag is bound as the integer 1 or 0, because rule_row_to_json rejects a row whose paused
    // column has another storage type.
    run_ignoring_failure(
        database, "UPDATE rules SET paused = ? WHERE id = ?", int64_t { paused ? 1 : 0 }, id);
}

void count_rule_match(Database& database, int64_t id)
{
    // The database does the addition itself, so a count read earlier into JSON is never written
    // back over a newer one.
    run_ignoring_failure(
        database, "UPDATE rules SET matches = matches + 1, last_match_at = ? WHERE id = ?", now_ms(), id);
}

std::optional<nlohmann::json> find_ignore_rule(
    Database& database, std::string_view sender, bool include_paused)
{
    auto lowered = lower_case(sender);
    auto domain = domain_of(lowered);
    for (auto& rule : list_rules(database)) {
        if (!include_paused && is_paused(rule))
            continue;
        auto kind = text_member(rule, "kind");
        auto value = text_member(rule, "value");
        if (kind == "ignore-sender" && value == lowered)
            return std::move(rule);
        if (kind == "ignore-domain" && domain_matches(domain, value))
            return std::move(rule);
    }
    return std::nullopt;
}

bool is_priority_sender(Database& database, std::string_view sender, bool count_match)
{
    auto lowered = lower_case(trim_white_space(sender));
    if (lowered.empty())
        return false;
    auto domain = domain_of(lowered);
    for (auto const& rule : list_rules(database)) {
        if (text_member(rule, "kind") != "priority" || is_paused(rule))
            continue;
        auto value = text_member(rule, "value");
        bool matched = value == lowered
            || (value.starts_with('@') && domain_matches(domain, std::string_view(value).substr(1)));
        if (!matched)
            continue;
        if (count_match) {
            auto id = rule.find("id");
            // AUTOINCREMENT ids start at 1, so the fallback 0 updates no row.
            count_rule_match(database, id != rule.end() && id->is_number_integer() ? id->get<int64_t>() : 0);
        }
        return true;
    }
    return false;
}

} // namespace zelvo
