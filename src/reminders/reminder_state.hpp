#pragma once

// The reminders' part of the shared state. It lives only in memory: a
// restart begins a new round and forgets who was named. What the panel shows
// of it (the Focus, the microphone mark) is kept in app/reminder_marks.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The word a Focus records for how its task came to be named.
namespace reminder_kind {
inline constexpr std::string_view set = "set"; // its own reminder, said on time
inline constexpr std::string_view missed = "missed"; // its own reminder, said over 2 minutes late
inline constexpr std::string_view round = "round"; // a periodic pick
inline constexpr std::string_view test = "test"; // the panel's reminder test
inline constexpr std::string_view priority = "priority"; // a priority item named as it arrived
} // namespace reminder_kind

struct ReminderState {
    // The task a reminder named last, and when (0: none yet).
    std::optional<std::string> last_named_id;
    int64_t last_named_at { 0 };
    // The start of the last round.
    int64_t round_started_at { 0 };
};

// The state at the start: the first round comes a whole interval after `now`.
inline ReminderState reminder_state_at(int64_t now)
{
    ReminderState state;
    state.round_started_at = now;
    return state;
}

// A task a reminder names, with its kind (above).
struct NamedTask {
    std::string id;
    std::string kind;

    bool operator==(NamedTask const&) const = default;
};

} // namespace zelvo
