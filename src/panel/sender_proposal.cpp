/*
 * Looks for one sender worth a rule and returns a JSON proposal for it, or null. Three lists of
 * candidates are tried in turn: senders with "delete" signals, senders with "accept" signals, then
 * senders whose ledger rows hold "not-task" verdicts. The first sender whose key has no answer yet
 * and whom no existing rule covers ends the search, so the order of the loops is the priority.
 * Nothing is written here.
 */
#include "panel/sender_proposal.hpp"

#include "panel/row_views.hpp"
#include "store/proposals.hpp"
#include "store/rules.hpp"
#include "store/signals.hpp"

#include <fmt/core.h>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

namespace {

using nlohmann::json;
using SenderCounts = std::vector<std::pair<std::string, int64_t>>;

// Both windows are in milliseconds and exceed a signed 32-bit integer, so the arithmetic with
// `now` has to stay in int64_t.
constexpr int64_t signal_window_ms = 5'184'000'000; // 60 days
constexpr int64_t ledger_window_ms = 2'592'000'000; // 30 days

// Senders with at least five "not-task" verdicts in the window and no
// verdict that made or kept a task, newest first.
SenderCounts rejected_senders(Database& database, int64_t after)
{
    SenderCounts senders;
    // A comparison in SQLite yields 0 or 1, so each sum counts the matching rows. Five "not-task"
    // rows and one "review" row give sums of 5 and 1, and the sender is left out.
    auto query = database.cached(
        "SELECT sender, count(*) FROM ledger WHERE source = 'mail' AND sender <> '' AND at > ? GROUP BY "
        "sender "
        "HAVING sum(verdict = 'not-task') >= 5 AND sum(verdict IN ('task', 'review', 'restored')) = 0 "
        "ORDER BY max(at) DESC");
    if (!query || !(*query)->bind(1, after))
        return senders;
    // A step that fails ends the loop just as the last row does, so the senders read so far are
    // still used.
    while (auto row = sender_count_row(**query))
        senders.push_back(std::move(*row));
    return senders;
}

bool ignored(Database& database, std::string const& sender)
{
    return find_ignore_rule(database, sender, true).has_value();
}

bool routed(std::vector<json> const& rules, std::string const& sender)
{
    // The bar closes the sender's part of the value, so a sender that is merely the beginning of a
    // longer one does not match. Whatever list follows the bar counts as routed.
    std::string const prefix = sender + "|";
    for (auto const& rule : rules) {
        auto kind = rule.find("kind");
        auto value = rule.find("value");
        if (kind != rule.end() && *kind == "route-sender" && value != rule.end() && value->is_string()
            && value->get_ref<std::string const&>().starts_with(prefix))
            return true;
    }
    return false;
}

json proposal(std::string key, std::string const& sender, int64_t count, std::string text, char const* yes)
{
    return { { "key", std::move(key) }, { "sender", sender }, { "count", count }, { "text", std::move(text) },
        { "yes", yes } };
}

} // namespace

json sender_proposal_json(Store& store, int64_t now)
{
    auto& database = store.connection;
    for (auto const& [sender, n] : frequent_signal_senders(database, now - signal_window_ms, "delete")) {
        auto key = "ignore-sender:" + sender;
        // An answered or covered sender only passes the turn to the next one; it does not end the
        // search.
        if (proposal_answered(database, key) || ignored(database, sender))
            continue;
        return proposal(std::move(key), sender, n,
            fmt::format("You deleted {} emails from {}. Always ignore this sender?", n, sender),
            "Yes, ignore");
    }
    auto const accepted = frequent_signal_senders(database, now - signal_window_ms, "accept");
    if (!accepted.empty()) {
        // The rules are read once for the whole loop, and not at all when there is no sender to
        // check against them.
        auto const rules = list_rules(database);
        for (auto const& [sender, n] : accepted) {
            auto key = "route-sender:" + sender + "|tasks";
            if (proposal_answered(database, key) || routed(rules, sender))
                continue;
            return proposal(std::move(key), sender, n,
                fmt::format(
                    "You moved {} suggestions from {} to Tasks. Always put their tasks in Tasks?", n, sender),
                "Yes, always");
        }
    }
    // These keys have the same form as those of the delete loop, so an answer stored for a sender
    // there also silences this question.
    for (auto const& [sender, n] : rejected_senders(database, now - ledger_window_ms)) {
        auto key = "ignore-sender:" + sender;
        if (proposal_answered(database, key) || ignored(database, sender))
            continue;
        return proposal(std::move(key), sender, n,
            fmt::format("Claude found no task in the last {} emails from {}. Skip Claude for this sender?", n,
                sender),
            "Yes, skip");
    }
    return nullptr;
}

} // namespace zelvo
