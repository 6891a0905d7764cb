#pragma once

// What the reminder loop decides each minute, under the shared lock: a task
// whose own reminder has come, else a round's pick, else (once the lock is
// let go and the update line said nothing) the oldest notice not yet said.
// Saying it is the caller's, after the lock is released.

#include "app/shared.hpp"
#include "reminders/reminder_state.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// A task's own reminder is said at most this late; after that only the panel shows it.
inline constexpr int64_t task_reminder_grace_ms = 86'400'000;
// Said later than this after its time, a task's reminder is "missed" rather than "set".
inline constexpr int64_t task_reminder_on_time_ms = 120'000;

// Whether the bird may say a reminder: shown (not covered by a full-screen
// window, not in presentation mode, not hidden for a while), the screen
// unlocked and the user not away.
bool bird_available(Shared const& shared);

// The working-set index of the task whose own reminder is due at `now`: open,
// not yet reminded, its time at most a day past; the earliest time first, then
// the working-set order. Sub-items and every group count.
std::optional<std::size_t> due_task_reminder(Store const& store, int64_t now);

// The minute's choice. While the bird is unavailable nothing is named and the
// next round is put off to at least 2 minutes after now. Otherwise a due task
// is marked reminded (and the store saved) and named "set" or "missed"; else,
// within the reminder window once `everyMin` has passed since the last round,
// a round starts and names its pick, if any, as "round". Whatever is named
// becomes the last named task.
std::optional<NamedTask> decide_minute(Store& store, ReminderState& state, int64_t now, bool available);

// The panel's reminder test: a round's pick, named "test", without starting a round.
std::optional<NamedTask> test_reminder(ReminderState& state, Store const& store, int64_t now);

// A priority item the hub names as it arrives.
NamedTask note_priority_announcement(ReminderState& state, std::string id, int64_t now);

// The label a notice is said with: "Heads up" for a "warning", "Update" for an
// "update", else "News".
std::string_view notice_label(std::string_view kind);

// The oldest notice not said, not read and not expired at `now`, marked said,
// as its line "<label>: <title>"; none when there is none or it cannot be read.
std::optional<std::string> take_notice_line(Store& store, int64_t now);

} // namespace zelvo
