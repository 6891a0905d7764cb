#pragma once

// Whether the full-screen window the watcher reported covers the bird: one
// without a rectangle always does, one with a rectangle when its centre lies
// on the bird's monitor.

#include "app/desktop_geometry.hpp"
#include "app/shared.hpp"
#include "shell/app.hpp"
#include "system/fullscreen_report.hpp"

#include <optional>
#include <vector>

namespace zelvo {

// The judgement alone. Without the bird's centre a rectangle covers nothing.
bool report_covers(
    FullscreenReport const& report, std::vector<Monitor> const& monitors, std::optional<Point> bird_centre);

// From the stored report: sets `Mood::covered` and, when it changed, lets the
// bird step aside or come back. Asks the UI thread for the monitors and the
// bird's place; under the shared lock.
void update_fullscreen_cover(shell::App const& app, Shared& shared);

} // namespace zelvo
