/*
 * Decides what the bird may say in a given minute: a task whose set reminder is due goes before
 * the regular round, and notices are fetched separately. ReminderState carries the memory between
 * calls: round_started_at spaces the rounds, while last_named_id and last_named_at record the
 * latest naming of whatever kind. The functions take no lock, so the caller must hold the one
 * guarding the store and the state.
 */
#include "reminders/reminder_minute.hpp"

#include "app/mood.hpp"
#include "reminders/reminder_pool.hpp"
#include "reminders/reminder_window.hpp"
#include "store/notices.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <limits>

namespace zelvo {

namespace {

// later − earlier, held at the limits: times read from the database may be anything.
int64_t elapsed(int64_t later, int64_t earlier)
{
    int64_t difference = 0;
    // Subtraction can pass the upper limit only when `earlier` is negative, so its sign tells
    // which limit was crossed: 0 minus the smallest value becomes the largest.
    if (__builtin_sub_overflow(later, earlier, &difference))
        return earlier < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return difference;
}

int64_t interval_ms(ReminderSettings const& settings)
{
    int64_t interval = 0;
    // 30 minutes give 1,800,000 ms. A product that does not fit becomes the longest possible
    // interval, not a wrapped, short one.
    if (__builtin_mul_overflow(settings.every_min, int64_t { 60'000 }, &interval))
        return std::numeric_limits<int64_t>::max();
    return interval;
}

void name(ReminderState& state, std::string const& id, int64_t now)
{
    state.last_named_id = id;
    state.last_named_at = now;
}

} // namespace

bool bird_available(Shared const& shared)
{
    auto const& mood = shared.part<Mood>();
    return bird_shown(shared) && !mood.locked && !mood.asleep;
}

std::optional<std::size_t> due_task_reminder(Store const& store, int64_t now)
{
    std::optional<std::size_t> due;
    for (std::size_t i = 0; i < store.tasks.size(); ++i) {
        auto const& task = store.tasks[i];
        if (task.done || task.deleted_at || !task.remind_at || task.reminded_at)
            continue;
        auto late = elapsed(now, *task.remind_at);
        // Not due yet, or so late that the grace time is over; neither is marked as reminded.
        if (late < 0 || late > task_reminder_grace_ms)
            continue;
        // The earliest time wins; on a tie the task first in the list stays.
        if (!due || *task.remind_at < *store.tasks[*due].remind_at)
            due = i;
    }
    return due;
}

std::optional<NamedTask> decide_minute(Store& store, ReminderState& state, int64_t now, bool available)
{
    auto const& settings = store.settings.reminders;
    if (!available) {
        // The round that was due waits until 2 minutes after the bird is back.
        if (settings.on) {
            // Counted in minutes, with now at 1000 and an interval of 30, put_off is 972, so a
            // round overdue since long ago falls due at 1002. A round begun at 990 keeps its start
            // through the max below and stays due at 1020.
            int64_t put_off = elapsed(now, interval_ms(settings));
            put_off = put_off > std::numeric_limits<int64_t>::max() - 120'000
                ? std::numeric_limits<int64_t>::max()
                : put_off + 120'000;
            state.round_started_at = std::max(state.round_started_at, put_off);
        }
        return std::nullopt;
    }

    // Tested before the window, so a set reminder is also named outside the reminder hours.
    if (auto due = due_task_reminder(store, now)) {
        auto& task = store.tasks[*due];
        // Without this mark due_task_reminder would find the same task again next minute.
        task.reminded_at = now;
        // A failed save is reported by the save itself; the reminder is said anyway.
        save_state(store);
        // A set reminder counts as a round, so the next one is a full interval away.
        state.round_started_at = now;
        name(state, task.id, now);
        bool late = elapsed(now, *task.remind_at) > task_reminder_on_time_ms;
        return NamedTask { task.id, std::string(late ? reminder_kind::missed : reminder_kind::set) };
    }

    // A clock set back makes the elapsed time negative, and the round simply waits.
    if (!in_reminder_window(settings, now) || elapsed(now, state.round_started_at) < interval_ms(settings))
        return std::nullopt;
    // The round starts even when it finds nothing to name.
    state.round_started_at = now;
    auto picked = pick_reminder_task(state.last_named_id, reminder_pool(store, now, false));
    if (!picked)
        return std::nullopt;
    name(state, *picked, now);
    return NamedTask { *picked, std::string(reminder_kind::round) };
}

std::optional<NamedTask> test_reminder(ReminderState& state, Store const& store, int64_t now)
{
    auto picked = pick_reminder_task(state.last_named_id, reminder_pool(store, now, false));
    if (!picked)
        return std::nullopt;
    // round_started_at is left alone, so a test does not delay the next round. last_named_at does
    // move, and priority naming keeps its spacing from it.
    name(state, *picked, now);
    return NamedTask { *picked, std::string(reminder_kind::test) };
}

NamedTask note_priority_announcement(ReminderState& state, std::string id, int64_t now)
{
    // Must come before the id is moved out below.
    name(state, id, now);
    return NamedTask { std::move(id), std::string(reminder_kind::priority) };
}

std::string_view notice_label(std::string_view kind)
{
    if (kind == "warning")
        return "Heads up";
    if (kind == "update")
        return "Update";
    return "News";
}

std::optional<std::string> take_notice_line(Store& store, int64_t now)
{
    std::string id;
    std::string line;
    {
        // Oldest unexpired notice that is neither said nor read; the id settles equal times.
        auto statement
            = store.connection.cached("SELECT id, kind, title FROM notices WHERE said_at IS NULL AND "
                                      "read_at IS NULL AND expires_at > ? ORDER BY sent_at, id LIMIT 1");
        if (!statement || !(*statement)->bind(1, now))
            return std::nullopt;
        auto row = (*statement)->step();
        if (!row || !*row)
            return std::nullopt;
        auto& read = **statement;
        for (int column = 0; column < 3; ++column)
            if (read.column_type(column) != ColumnType::Text)
                return std::nullopt;
        // Copied out so that the statement handle can go before mark_notice writes.
        id = read.column_text(0);
        line = fmt::format("{}: {}", notice_label(read.column_text(1)), read.column_text(2));
    }
    // Said once even when the mark cannot be written.
    mark_notice(store.connection, id, "said");
    return line;
}

} // namespace zelvo
