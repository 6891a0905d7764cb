#pragma once

// The reminders' and the system watchers' part of the shared state. The last
// full-screen report is the bird's: it decides whether the bird is covered.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zelvo {

struct SystemState {
    std::optional<std::string> last_line;
    int64_t round_started_at { 0 };
    int64_t announced_at { 0 };
    nlohmann::json focus; // a Focus object, or null
};

// The state at the start: the reminder round starts `now`.
inline SystemState system_state_at(int64_t now)
{
    SystemState state;
    state.round_started_at = now;
    return state;
}

} // namespace zelvo
