#pragma once

// The displays and the bird window's place on them, as every window that
// places itself beside the bird (the panel, the bubble) and the full-screen
// check read them. Physical pixels throughout.

#include "shell/app.hpp"
#include "store/settings.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zelvo {

// The bird's window: the bird feature owns it; the others find it by this label.
inline constexpr std::string_view avatar_label = "avatar";

// One display: its work area (the desktop without docked bars), its id (the
// 32-bit FNV-1a of its name, widened; a nameless display gets the offset
// basis) and its scale factor.
struct Monitor {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
    uint64_t id { 0 };
    double scale { 1.0 };
    bool operator==(Monitor const&) const = default;
};

struct WindowRect {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
    bool operator==(WindowRect const&) const = default;
};

uint64_t display_id(std::string_view name);

// A display's scale factor as the rules use it: clamped to 0.5 to 8, 1 when it is not a number.
double usable_scale(double scale);

// The displays in the system's order, each scale usable; empty when the shell
// cannot list them.
// Waits for the UI thread.
std::vector<Monitor> list_monitors(shell::App const& app);

// The first display whose work area holds `p` (half-open); else the only one;
// else the nearest (the earlier on a tie); none only for an empty list.
std::optional<Monitor> monitor_at(std::vector<Monitor> const& monitors, Point p);

// The bird window's outer position and size; none when it is missing or
// cannot be measured. Waits for the UI thread.
std::optional<WindowRect> avatar_window_rect(shell::App const& app);

} // namespace zelvo
