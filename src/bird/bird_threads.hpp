#pragma once

// The bird's background threads, each started once when the bird installs
// itself and running until the application stops them, and the one step of
// each that tests drive directly.

#include "app/desktop_geometry.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

// The hover watcher, every 100 ms: while the bird window lets clicks through,
// the pointer's place in the window goes to the page, which tells whether it
// is over the painted bird. One event per whole physical pixel the pointer
// moves to, and one when it leaves.
void hover_watch(shell::App app, std::stop_token stop);
// The last point sent, in whole physical pixels; none when nothing is to follow.
using HoverPoint = std::optional<std::pair<int64_t, int64_t>>;
void hover_step(shell::App const& app, HoverPoint& last);

// The idle and lock watch, every 20 s on the program's clock.
void idle_watch(shell::App app, std::stop_token stop);

// The bird loop, every 2 s on the program's clock: the bird goes home when
// the displays change, and after a jump of the clock (the computer woke up)
// the lock and idle check runs and a sync is asked for when a source is due.
void avatar_loop(shell::App app, std::stop_token stop);
// The displays as one text: id, x, y, width, height and scale of each.
std::string display_fingerprint(std::vector<Monitor> const& monitors);

} // namespace zelvo
