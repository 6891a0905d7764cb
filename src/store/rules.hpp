#pragma once

// The user's rules: one row of table `rules` each, read fresh on every test so
// that a change made through the panel acts on the very next item. Readers get
// each rule as its JSON object {createdAt, id, kind, lastMatchAt, matches,
// paused, text, value}.

#include "store/sqlite.hpp"

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// Every rule, ordered by id; empty when the table cannot be read.
std::vector<nlohmann::json> list_rules(Database& database);

// One row of the `list_rules` statement; absent when a column has another
// storage type than the rule needs.
std::optional<nlohmann::json> rule_row_to_json(Statement const& row);

// The id of the new rule, or of the identical rule it resumed. Errors:
// "Unknown kind of rule", "A rule needs words", or the database's own text.
[[nodiscard]] std::expected<int64_t, std::string> add_rule(
    Database& database, std::string_view kind, std::string_view value, std::string_view text);

void delete_rule(Database& database, int64_t id);
void set_rule_paused(Database& database, int64_t id, bool paused);
void count_rule_match(Database& database, int64_t id);

// The first "ignore-sender" or "ignore-domain" rule, in id order, that covers
// the sender. Finding a rule does not count a match.
std::optional<nlohmann::json> find_ignore_rule(
    Database& database, std::string_view sender, bool include_paused);

// Whether an active "priority" rule covers the sender; counts the match of the
// deciding rule when asked to.
bool is_priority_sender(Database& database, std::string_view sender, bool count_match);

} // namespace zelvo
