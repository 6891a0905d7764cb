/*
 * Decides whether the stored full-screen report covers the bird and passes a change on.
 * update_fullscreen_cover gathers the monitors and the bird's centre where the report needs them,
 * report_covers judges from those values alone, and cover_changed runs only when the answer
 * differs from Mood::covered.
 */
#include "system/fullscreen_cover.hpp"

#include "app/bird_lines.hpp"
#include "app/mood.hpp"
#include "system/system_state.hpp"

namespace zelvo {

namespace {

// The middle of the bird's window, else of where it was last put.
std::optional<Point> bird_centre(shell::App const& app, Shared const& shared)
{
    if (auto rect = avatar_window_rect(app))
        return Point { rect->x + rect->width / 2, rect->y + rect->height / 2 };
    auto const& settings = shared.store.settings;
    if (!settings.avatar_pos)
        return std::nullopt;
    // The stored position is taken as the top left corner of a square: x = 100 with size 200 puts
    // the centre at 200.
    double const size = static_cast<double>(settings.mascot_size);
    return Point { settings.avatar_pos->x + size / 2, settings.avatar_pos->y + size / 2 };
}

} // namespace

bool report_covers(
    FullscreenReport const& report, std::vector<Monitor> const& monitors, std::optional<Point> bird_centre)
{
    if (report.kind == 1)
        return true;
    if (report.kind != 2 || !bird_centre)
        return false;
    // Summed in 64 bits: edges near the 32-bit limits must not overflow.
    Point window_centre { static_cast<double>((int64_t { report.left } + report.right) / 2),
        static_cast<double>((int64_t { report.top } + report.bottom) / 2) };
    auto window_monitor = monitor_at(monitors, window_centre);
    auto bird_monitor = monitor_at(monitors, *bird_centre);
    // Without a monitor for both centres there is nothing to compare, which counts as not covered.
    if (!window_monitor || !bird_monitor)
        return false;
    return *window_monitor == *bird_monitor;
}

void update_fullscreen_cover(shell::App const& app, Shared& shared)
{
    auto const& report = shared.part<SystemState>().fullscreen;
    // Kinds 0 and 1 need nothing of the desktop.
    bool covered = report.kind == 2 ? report_covers(report, list_monitors(app), bird_centre(app, shared))
                                    : report_covers(report, {}, std::nullopt);
    auto& mood = shared.part<Mood>();
    if (mood.covered == covered)
        return;
    // Stored before cover_changed, which is handed the same shared state.
    mood.covered = covered;
    cover_changed(app, shared);
}

} // namespace zelvo
