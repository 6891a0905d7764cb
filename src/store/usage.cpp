/*
 * Logs AI runs in table `ai_runs` and adds them up. `insert_ai_run` writes one row per run, and
 * `usage_summary` calls `ai_run_totals` for two overlapping windows, so a run from today normally
 * counts in both. The `to_json` overloads let nlohmann convert the sums, the summary through the
 * totals.
 */
#include "store/usage.hpp"

#include "os/clock.hpp"
#include "store/local_calendar.hpp"
#include "text/plain_text.hpp"

namespace zelvo {

void to_json(nlohmann::json& json, UsageTotals const& totals)
{
    json = { { "runs", totals.runs }, { "items", totals.items }, { "tokens", totals.tokens },
        { "failed", totals.failed } };
}

void to_json(nlohmann::json& json, UsageSummary const& summary)
{
    json = { { "today", summary.today }, { "week", summary.week } };
}

UsageTotals ai_run_totals(Database& database, int64_t since)
{
    // A sum over no rows is NULL in SQL, so `coalesce` makes it 0 and an empty window passes the
    // type check below. `sum(1 - ok)` counts the rows whose ok is 0.
    auto statement
        = database.prepare("SELECT count(*), coalesce(sum(items), 0), "
                           "coalesce(sum(input_tokens + output_tokens), 0), coalesce(sum(1 - ok), 0) "
                           "FROM ai_runs WHERE at >= ?");
    if (!statement || !statement->bind(1, since))
        return {};
    auto row = statement->step();
    if (!row || !*row)
        return {};
    // SQLite's sum becomes a float once it meets a value that is neither integer nor NULL; then
    // all four totals are zero, not just that one.
    for (int column = 0; column < 4; ++column) {
        if (statement->column_type(column) != ColumnType::Integer)
            return {};
    }
    return UsageTotals { statement->column_int64(0), statement->column_int64(1), statement->column_int64(2),
        statement->column_int64(3) };
}

UsageSummary usage_summary(Database& database)
{
    UsageSummary summary;
    summary.today = ai_run_totals(database, local_midnight_of(local_date_of(now_ms())));
    summary.week = ai_run_totals(database, now_ms() - 604'800'000);
    return summary;
}

void insert_ai_run(Database& database, int64_t items, int64_t input_tokens, int64_t output_tokens, int64_t ms,
    bool ok, std::optional<std::string_view> error)
{
    std::optional<std::string> kept;
    if (error)
        kept = first_characters(*error, 200);
    auto statement
        = database.prepare("INSERT INTO ai_runs (at, items, input_tokens, output_tokens, ms, ok, error) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!statement)
        return;
    if (statement->bind_all(now_ms(), items, input_tokens, output_tokens, ms, int64_t { ok ? 1 : 0 }, kept))
        (void)statement->run();
}

} // namespace zelvo
