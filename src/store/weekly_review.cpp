/*
 * Builds the review of one local calendar week from the tasks table and turns it into JSON.
 * weekly_review works out the bounds as local midnights, then runs four queries; those for
 * finished tasks take half-open ranges, so a task done exactly at a midnight falls into the later
 * week only. A query that fails leaves its own part at zero or empty while the rest still stands.
 * The eight week counts end with the current week whichever week was asked for.
 */
#include "store/weekly_review.hpp"

#include "store/columns.hpp"
#include "store/local_calendar.hpp"

namespace zelvo {

namespace {

// clang-format off
constexpr char const* tasks_done_sql =
    "SELECT count(*) FROM tasks WHERE done = 1 AND deleted_at IS NULL AND parent_id IS NULL "
    "AND grp IN ('tasks', 'reply') AND done_at >= ? AND done_at < ?";

constexpr char const* delivered_sql =
    "SELECT id, title, done_at FROM tasks WHERE done = 1 AND deleted_at IS NULL AND parent_id IS NULL "
    "AND grp = 'weekly' AND done_at >= ? AND done_at < ? ORDER BY done_at, id";

// Rebuilds the state at one moment, bound three times: the item existed, was not yet done and was
// not yet deleted. An item created last week and done this week therefore still counts as open for
// last week.
constexpr char const* still_open_sql =
    "SELECT count(*) FROM tasks WHERE grp = 'weekly' AND parent_id IS NULL AND created_at < ? "
    "AND (done = 0 OR done_at >= ?) AND (deleted_at IS NULL OR deleted_at >= ?)";

// Keep this filter equal to the one in tasks_done_sql, or the current week's entry in `weeks` and
// `tasks_done` would disagree.
constexpr char const* done_times_sql =
    "SELECT done_at FROM tasks WHERE done = 1 AND deleted_at IS NULL AND parent_id IS NULL "
    "AND grp IN ('tasks', 'reply') AND done_at >= ? AND done_at < ?";
// clang-format on

template<typename... Args> int64_t count_of(Database& database, char const* sql, Args const&... args)
{
    auto statement = database.prepare(sql);
    // A failure reads as 0, so a caller cannot tell it from a true count of zero.
    if (!statement || !statement->bind_all(args...))
        return 0;
    auto row = statement->step();
    if (!row || !*row || statement->column_type(0) != ColumnType::Integer)
        return 0;
    return statement->column_int64(0);
}

// Hands every row of a statement over [start, end) to `each`; false when the
// statement fails at any point, so that the caller drops a partial list.
template<typename Each>
bool each_row_between(Database& database, char const* sql, int64_t start, int64_t end, Each each)
{
    auto statement = database.prepare(sql);
    if (!statement || !statement->bind_all(start, end))
        return false;
    for (;;) {
        auto row = statement->step();
        if (!row)
            return false;
        if (!*row)
            return true;
        each(*statement);
    }
}

} // namespace

std::optional<DeliveredItem> weekly_done_row(Statement const& row)
{
    auto id = read_text(row, 0);
    auto title = read_text(row, 1);
    // The caller skips such a row without failing the list; a missing done time is kept as absent.
    if (!id || !title)
        return std::nullopt;
    return DeliveredItem { std::move(*id), std::move(*title), read_integer(row, 2) };
}

int64_t done_at_of_row(Statement const& row)
{
    return read_integer(row, 0).value_or(0);
}

WeeklyReview weekly_review(Store& store, int64_t week_start, ReviewWeek which, int64_t now)
{
    int64_t first_day = week_start >= 0 && week_start < 7 ? week_start : 1;
    auto today = local_date_of(now);
    int64_t weekday = std::chrono::weekday { std::chrono::sys_days { today } }.c_encoding();
    // Days since the week began; adding 7 keeps the dividend from going negative. With Monday
    // first, a Wednesday gives (3 + 7 - 1) % 7 = 2 and a Sunday (0 + 7 - 1) % 7 = 6.
    int64_t back = (weekday + 7 - first_day) % 7;
    auto this_week = add_days(today, -back);

    WeeklyReview review;
    review.which = which;
    review.start = local_midnight_of(which == ReviewWeek::This ? this_week : add_days(this_week, -7));
    // Stepped by calendar date, not by 7 * 24 hours, since a clock change makes a week shorter or
    // longer.
    review.end = local_midnight_of(add_days(local_date_of(review.start), 7));
    int64_t reference = which == ReviewWeek::This ? now : review.end;

    auto& database = store.connection;
    review.tasks_done = count_of(database, tasks_done_sql, review.start, review.end);
    bool listed
        = each_row_between(database, delivered_sql, review.start, review.end, [&](Statement const& row) {
              if (auto item = weekly_done_row(row))
                  review.delivered.push_back(std::move(*item));
          });
    if (!listed)
        review.delivered.clear();
    review.still_open = count_of(database, still_open_sql, reference, reference, reference);

    // k = 7 is the current week and k = 0 lies seven weeks before it: with back = 2 the starts run
    // from today - 51 days to today - 2.
    for (int64_t k = 0; k < 8; ++k)
        review.weeks[k].start = local_midnight_of(add_days(today, -back - 7 * (7 - k)));
    int64_t last_end = local_midnight_of(add_days(local_date_of(review.weeks[7].start), 7));
    // Kept apart from review.weeks, so a statement that fails midway leaves the counts at 0 with
    // the starts still set.
    std::array<int64_t, 8> counts {};
    bool counted = each_row_between(
        database, done_times_sql, review.weeks[0].start, last_end, [&](Statement const& row) {
            int64_t done_at = done_at_of_row(row);
            for (std::size_t k = 0; k < 8; ++k) {
                int64_t until = k + 1 < 8 ? review.weeks[k + 1].start : last_end;
                if (done_at >= review.weeks[k].start && done_at < until) {
                    ++counts[k];
                    break;
                }
            }
        });
    for (std::size_t k = 0; counted && k < 8; ++k)
        review.weeks[k].count = counts[k];
    return review;
}

void to_json(nlohmann::json& json, WeeklyReview const& review)
{
    auto delivered = nlohmann::json::array();
    for (auto const& item : review.delivered) {
        delivered.push_back({ { "id", item.id }, { "title", item.title },
            { "doneAt", item.done_at ? nlohmann::json(*item.done_at) : nlohmann::json() } });
    }
    auto weeks = nlohmann::json::array();
    for (auto const& week : review.weeks)
        weeks.push_back({ { "start", week.start }, { "count", week.count } });
    json = {
        { "which", review.which == ReviewWeek::This ? "this" : "last" },
        { "start", review.start },
        { "end", review.end },
        { "tasksDone", review.tasks_done },
        { "delivered", std::move(delivered) },
        { "stillOpen", review.still_open },
        { "weeks", std::move(weeks) },
    };
}

} // namespace zelvo
