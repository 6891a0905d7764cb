#pragma once

// Where the panel goes: beside the bird on the bird's display, or over the
// whole work area of that display in the maximised layout. Physical pixels,
// computed in double precision from the bird window's outer rectangle.

#include "app/desktop_geometry.hpp"
#include "shell/geometry.hpp"
#include "store/settings.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

// The panel's default size and its least size, logical pixels.
inline constexpr double panel_default_width = 380;
inline constexpr double panel_default_height = 560;
inline constexpr double panel_min_width = 340;
inline constexpr double panel_min_height = 420;

struct PanelPlacement {
    bool maximized { false };
    // Maximised: the work area's top-left, for the window's outer position.
    // Normal: where the client area goes, kept on the display.
    double x { 0 };
    double y { 0 };
    shell::PhysicalSize size; // inner size
    std::optional<shell::PhysicalSize> min_size; // normal layout only
    bool operator==(PanelPlacement const&) const = default;
};

// None when no display holds the bird's centre (only with no display at all).
std::optional<PanelPlacement> panel_placement(WindowRect const& bird, std::vector<Monitor> const& monitors,
    int64_t mascot_size, std::optional<PanelSize> const& panel_size, bool maximized);

// A coordinate for the shell: truncated (or rounded, halves away from zero)
// to a signed 32-bit number, held at its limits; NaN gives 0.
int32_t truncated_coordinate(double value);
int32_t rounded_coordinate(double value);
// A length for the shell: truncated to an unsigned 32-bit number, held at its
// limits; negative values and NaN give 0.
uint32_t truncated_length(double value);

} // namespace zelvo
