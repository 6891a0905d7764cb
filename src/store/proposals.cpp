/*
 * Stores the user's answer to a proposal and, for a yes, adds the matching rule. The key is split
 * at its first colon into a kind and the rule's value, and anything malformed is refused before
 * the database is touched.
 */
#include "store/proposals.hpp"

#include "os/clock.hpp"
#include "store/rules.hpp"
#include "text/clean.hpp"

#include <fmt/core.h>

namespace zelvo {

std::expected<void, std::string> answer_proposal(Database& database, std::string_view key, bool yes)
{
    auto cleaned = clean_line(key, 300);
    auto colon = cleaned.find(':');
    if (colon == std::string::npos)
        return std::unexpected("Unknown proposal");
    auto kind = std::string_view(cleaned).substr(0, colon);
    auto rest = std::string_view(cleaned).substr(colon + 1);
    if ((kind != "route-sender" && kind != "ignore-sender") || rest.empty())
        return std::unexpected("Unknown proposal");

    // Stored before the rule is tried, so the answer remains even when add_rule refuses.
    if (auto statement
        = database.prepare("INSERT OR REPLACE INTO proposals (key, answer, at) VALUES (?, ?, ?)")) {
        if (statement->bind_all(std::string_view(cleaned), yes ? "yes" : "no", now_ms()))
            (void)statement->run();
    }
    if (!yes)
        return {};

    std::string text;
    if (kind == "route-sender")
        text = fmt::format("Put tasks from {} in Tasks", rest.substr(0, rest.find('|')));
    else
        text = fmt::format("Ignore mail from {}", rest);
    auto added = add_rule(database, kind, rest, text);
    if (!added)
        return std::unexpected(added.error());
    return {};
}

// A no counts as answered just like a yes; a failed query counts as unanswered.
bool proposal_answered(Database& database, std::string_view key)
{
    auto statement = database.prepare("SELECT 1 FROM proposals WHERE key = ?");
    if (!statement || !statement->bind(1, key))
        return false;
    auto row = statement->step();
    return row && *row;
}

} // namespace zelvo
