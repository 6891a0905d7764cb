/*
 * Checks the totals drawn from the ai_runs table. Runs are inserted with the fixture's clock moved
 * to chosen instants, then summed for today and for the last seven days. The remaining tests read
 * the stored row back with SQL and drop the table to see how failures surface.
 */
#include "store/local_calendar.hpp"
#include "store/store_fixture.hpp"
#include "store/time_zone.hpp"
#include "store/usage.hpp"

namespace zelvo {
namespace {

using testing::ScopedTimeZone;
using testing::start_ms;
using testing::StoreFixture;

class UsageTest : public StoreFixture {
protected:
    // insert_ai_run takes no time, so the clock must be moved first; it stays at the given instant
    // afterwards.
    void run_at(int64_t at, int64_t items, int64_t input, int64_t output, bool ok)
    {
        clock.set_now_ms(at);
        insert_ai_run(database, items, input, output, 1234, ok, ok ? std::nullopt : std::optional("boom"));
    }
};

TEST_F(UsageTest, NoRunsGiveZeros)
{
    auto summary = usage_summary(database);
    EXPECT_EQ(summary, UsageSummary {});
    EXPECT_EQ(nlohmann::json(summary),
        nlohmann::json::parse(R"({"today":{"failed":0,"items":0,"runs":0,"tokens":0},)"
                              R"("week":{"failed":0,"items":0,"runs":0,"tokens":0}})"));
}

TEST_F(UsageTest, TodayFollowsLocalMidnightAndTheWeekSevenTimes24Hours)
{
    ScopedTimeZone zone("Europe/Berlin");
    // Sunday 29 October 2023, 10:00 local; the day holds a 25-hour clock change.
    int64_t now = 1'698'570'000'000;
    int64_t midnight = local_midnight_of(local_date_of(now));
    // Midnight lies 11 hours before 10:00 local, because the hour from 02:00 to 03:00 runs twice.
    ASSERT_EQ(midnight, 1'698'530'400'000); // 28 October, 22:00 UTC

    run_at(now - 604'800'001, 100, 1000, 1000, true); // outside both
    run_at(now - 604'800'000, 1, 10, 20, true); // the week's first instant
    run_at(midnight - 3'600'000, 2, 30, 40, false); // yesterday evening
    run_at(midnight, 4, 50, 60, true); // today's first instant
    run_at(now, 8, 70, 80, false);
    clock.set_now_ms(now);

    auto summary = usage_summary(database);
    // Totals read runs, items, tokens, failed: items 4 + 8 = 12, tokens 50 + 60 + 70 + 80 = 260.
    EXPECT_EQ(summary.today, (UsageTotals { 2, 12, 260, 1 }));
    EXPECT_EQ(summary.week, (UsageTotals { 4, 15, 360, 2 }));
    EXPECT_EQ(ai_run_totals(database, 0), (UsageTotals { 5, 115, 2360, 2 }));
}

TEST_F(UsageTest, RunRowHoldsItsValues)
{
    std::string error;
    // 250 two-byte characters make 500 bytes, which tells a limit in characters from one in bytes.
    for (int i = 0; i < 250; ++i)
        error += "é";
    insert_ai_run(database, 3, 400, 50, 987, false, error);
    insert_ai_run(database, 1, 2, 3, 4, true, std::nullopt);

    EXPECT_EQ(integer("SELECT count(*) FROM ai_runs WHERE at = ? AND items = 3 AND input_tokens = 400 AND "
                      "output_tokens = 50 AND ms = 987 AND ok = 0",
                  start_ms),
        1);
    auto stored = text("SELECT error FROM ai_runs WHERE ok = 0");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, error.substr(0, 400)); // 200 characters of two bytes each
    EXPECT_EQ(integer("SELECT count(*) FROM ai_runs WHERE ok = 1 AND error IS NULL"), 1);
}

TEST_F(UsageTest, UnreadableTableGivesZerosAndAFailedWriteIsSilent)
{
    insert_ai_run(database, 1, 1, 1, 1, true, std::nullopt);
    // Without the table both the insert and the query fail, and neither may throw.
    exec("DROP TABLE ai_runs");
    insert_ai_run(database, 1, 1, 1, 1, true, std::nullopt);
    EXPECT_EQ(usage_summary(database), UsageSummary {});
}

} // namespace
} // namespace zelvo
