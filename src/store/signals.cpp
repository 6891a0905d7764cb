/*
 * Logs events about senders in table `signals` and finds the senders that turn up often.
 * record_signal stores the address in lower case, so the grouping in frequent_signal_senders
 * counts different spellings as one sender. Failures are silent in both.
 */
#include "store/signals.hpp"

#include "os/clock.hpp"
#include "store/columns.hpp"
#include "text/case_mapping.hpp"
#include "text/clean.hpp"

namespace zelvo {

void record_signal(
    Database& database, std::string_view kind, std::string_view sender, std::string_view source_id)
{
    auto lowered = lower_case(clean_line(sender, 200));
    // Without an "@" the sender is no address, and nothing is stored.
    if (lowered.find('@') == std::string::npos)
        return;
    auto statement
        = database.prepare("INSERT INTO signals (kind, sender, at, source_id) VALUES (?, ?, ?, ?)");
    if (!statement)
        return;
    if (statement->bind_all(kind, std::string_view(lowered), now_ms(), clean_line(source_id, 300)))
        (void)statement->run();
}

std::vector<std::pair<std::string, int64_t>> frequent_signal_senders(
    Database& database, int64_t after, std::string_view kind)
{
    std::vector<std::pair<std::string, int64_t>> senders;
    // Repeats of one source_id count once, and a row without one counts by its own id. "a", "a",
    // "b" and a NULL in row 7 give "a", "b" and 7, so n is 3 and the sender qualifies. The sender
    // with the latest signal comes first.
    auto statement = database.prepare(
        "SELECT sender, count(DISTINCT coalesce(source_id, id)) AS n FROM signals WHERE kind = ? AND at > ? "
        "GROUP BY sender HAVING n >= 3 ORDER BY max(at) DESC");
    if (!statement || !statement->bind_all(kind, after))
        return senders;
    for (;;) {
        auto row = statement->step();
        // A failed step discards the senders gathered so far, so the caller never gets a partial
        // list.
        if (!row)
            return {};
        if (!*row)
            break;
        auto sender = read_text(*statement, 0);
        if (!sender || statement->column_type(1) != ColumnType::Integer)
            continue;
        senders.emplace_back(std::move(*sender), statement->column_int64(1));
    }
    return senders;
}

} // namespace zelvo
