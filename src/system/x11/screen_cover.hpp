#pragma once

// The full-screen helper's judgement, apart from X: which monitors the
// windows on screen cover, as the line the helper prints.

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::x11 {

struct ScreenRect {
    int64_t x { 0 };
    int64_t y { 0 };
    int64_t width { 0 };
    int64_t height { 0 };

    bool operator==(ScreenRect const&) const = default;
};

// One window that is shown, by its own rectangle (without the window
// manager's frame), and whether it asks to be full screen.
struct ShownWindow {
    ScreenRect rect;
    bool fullscreen_state { false };
};

// A window covers each monitor that lies wholly inside it; one that asks to be
// full screen but covers none yet (the window manager has still to place it)
// covers the monitor its centre lies on. The line: "none" when no monitor is
// covered, "fullscreen <left> <top> <right> <bottom>" with the one covered
// monitor's edges (right and bottom just outside it), "fullscreen all" for
// more than one.
std::string cover_line(std::vector<ScreenRect> const& monitors, std::vector<ShownWindow> const& windows);

} // namespace zelvo::x11
