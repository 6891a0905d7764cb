#pragma once

// The bird's update: one `zelvo:update` event with everything its page shows
// (mood word, badge, size, colours, motion, hidden and paused), the door
// through which a line enters the bubble and speech, and the rules that hide
// the bird or put it to sleep. Every operation expects the caller to hold the
// shared lock.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace zelvo {

// Builds and emits the update, with the caller's extra keys after the base
// ones (a non-object adds nothing). An extra `reminder` {title, silent}
// starts a line in the bubble and speech when the bird is shown and the
// screen unlocked; while hidden or locked, speech stops and the bubble hides.
// Nothing happens without a bird window.
// The bird's side of `push_avatar_update` (app/window_refresh.hpp), which
// every feature calls.
void emit_avatar_update(shell::App const& app, Shared& shared, nlohmann::json const& extra);

// The update's payload as it would be sent now, before any line is handled.
nlohmann::json avatar_update(Shared const& shared, nlohmann::json const& extra);

// Shows or hides the bird window by the hidden rule (the panel hides with
// it), then pushes an update.
void apply_bird_visibility(shell::App const& app, Shared& shared);

// Recomputes whether a full-screen window covers the bird's display from the
// watcher's last report; a change applies the bird's visibility.
void update_fullscreen_cover(shell::App const& app, Shared& shared);

// The desktop around the bird: whether the screen is locked, and how long the
// user has not touched keyboard or mouse (none when unknown).
struct DeskState {
    bool locked { false };
    std::optional<uint64_t> idle_ms;
};
using DeskReader = std::function<DeskState()>;

// The system's lock and idle readings: slow enough (a D-Bus call, an X
// connection) that they are read without the shared lock held.
DeskState read_desk(shell::App const& app);
// Replaces the readings, for tests; none restores the system's.
void set_desk_reader(shell::App const& app, DeskReader reader);

// Away for ten minutes, or locked: asleep. Stores the locked and asleep flags
// and pushes an update.
inline constexpr uint64_t asleep_after_ms = 600000;
void check_asleep(shell::App const& app, Shared& shared, DeskState const& desk);

} // namespace zelvo
