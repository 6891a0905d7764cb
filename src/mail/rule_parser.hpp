#pragma once

// The user's rules written in plain words, read into the kind, value and
// shown text under which the store keeps them. Parsing stores nothing.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

struct ParsedRule {
    // "mute-jira", "priority", "route-sender", "ignore-sender", "ignore-domain" or "note".
    std::string kind;
    std::string value;
    std::string text;
};

struct PriorityTarget {
    std::string value;
    std::string label;
};

// Nothing for a sentence that is empty once white space is folded, or one the
// expression engine could not finish reading; any other sentence is at least
// a note.
std::optional<ParsedRule> parse_rule(std::string_view sentence);

// An address, a domain (with or without "@") or a person's name; nothing for
// anything else, and for a target the expression engine could not finish
// reading. Its callers pass at most 200 characters.
std::optional<PriorityTarget> parse_priority_target(std::string_view target);

} // namespace zelvo
