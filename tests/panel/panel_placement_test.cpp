// Where the panel goes beside the bird, on displays of every scale, with the
// bird near each edge and corner, and on a display smaller than the panel.

#include "panel/panel_placement.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace zelvo {
namespace {

// The rectangle is in physical pixels and is the whole area the panel may use: a maximised panel
// is expected to fill it exactly.
Monitor display(double x, double y, double width, double height, double scale)
{
    return Monitor { x, y, width, height, 1, scale };
}

// The bird window at a bird size of 112 and this scale.
WindowRect bird_at(double x, double y, double scale = 1)
{
    // The scale applies to the window's size but not to its position: at scale 2 the window is 400
    // x 340 with its corner still at `x`, `y`.
    return WindowRect { x, y, 200 * scale, 170 * scale };
}

// The least size a placement carries, in physical pixels: 340 x 420 times the display's scale, so
// 425 x 525 at 1.25. It is optional because a maximised placement has none.
std::optional<shell::PhysicalSize> at_least(uint32_t width, uint32_t height)
{
    return shell::PhysicalSize { width, height };
}

// One call of panel_placement and its result. The saved size is in logical pixels, while the bird
// and the expected rectangle are in physical ones. An empty `expected` means there is no display
// to place the panel on.
struct PlacementCase {
    char const* name;
    std::vector<Monitor> monitors;
    WindowRect bird;
    std::optional<PanelSize> saved;
    bool maximized;
    std::optional<PanelPlacement> expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> { };

TEST_P(Placement, FollowsTheBird)
{
    auto const& c = GetParam();
    // The bird size of 112 has to agree with the window that bird_at makes, since the bird's
    // centre inside the window depends on it.
    EXPECT_EQ(panel_placement(c.bird, c.monitors, 112, c.saved, c.maximized), c.expected);
}

std::vector<Monitor> const one_screen { display(0, 0, 1920, 1040, 1) };
// The second display starts where the first ends, at x = 1920, so a bird window near that line can
// lie on both.
std::vector<Monitor> const two_screens { display(0, 0, 1920, 1040, 1), display(1920, 0, 3840, 2080, 2) };

// Here s is the scale of the bird's window and k that of the display. BottomRightCorner: centre
// (1804, 950), left 1804 - 40 - 380 = 1384, top 950 + 40 - 560 = 430. A top above the display
// becomes 0. CentreOnTheOtherDisplay has s = 1 and k = 2: the centre's x is 1946, the left side
// would start at 1106, off that display, so the panel goes right to 1946 + 80 = 2026. In
// NarrowDisplayBelowThenKeptOn the place above would start at -18, and the one below is moved up
// to 1040 - 560 = 480.
INSTANTIATE_TEST_SUITE_P(Panel, Placement,
    ::testing::Values(
        // The bird's centre is (x + 96·s, y + 92·s); the panel stands 40·k to its
        // left with its lower edge 40·k below the centre.
        PlacementCase { "BottomRightCorner", one_screen, bird_at(1708, 858), std::nullopt, false,
            PanelPlacement { false, 1384, 430, { 380, 560 }, at_least(340, 420) } },
        PlacementCase { "RightEdgeAtTheTop", one_screen, bird_at(1708, 0), std::nullopt, false,
            PanelPlacement { false, 1384, 0, { 380, 560 }, at_least(340, 420) } },
        PlacementCase { "LeftEdgeGoesRight", one_screen, bird_at(0, 858), std::nullopt, false,
            PanelPlacement { false, 136, 430, { 380, 560 }, at_least(340, 420) } },
        PlacementCase { "TopLeftCorner", one_screen, bird_at(0, 0), std::nullopt, false,
            PanelPlacement { false, 136, 0, { 380, 560 }, at_least(340, 420) } },
        PlacementCase { "BottomEdgeMiddle", one_screen, bird_at(860, 870), std::nullopt, false,
            PanelPlacement { false, 536, 442, { 380, 560 }, at_least(340, 420) } },
        PlacementCase { "Scale125", { display(0, 0, 2400, 1300, 1.25) }, bird_at(100, 100, 1.25),
            std::nullopt, false, PanelPlacement { false, 270, 0, { 475, 700 }, at_least(425, 525) } },
        // 380 x 560 at 1.5 is 570 x 840, and the gap 60.
        PlacementCase { "Scale15", { display(0, 0, 2880, 1560, 1.5) }, bird_at(2500, 1300, 1.5), std::nullopt,
            false, PanelPlacement { false, 2014, 658, { 570, 840 }, at_least(510, 630) } },
        PlacementCase { "Scale2TopLeftCorner", { display(0, 0, 3840, 2080, 2) }, bird_at(0, 0, 2),
            std::nullopt, false, PanelPlacement { false, 272, 0, { 760, 1120 }, at_least(680, 840) } },
        PlacementCase { "Scale2BottomRightCorner", { display(0, 0, 3840, 2080, 2) }, bird_at(3440, 1740, 2),
            std::nullopt, false, PanelPlacement { false, 2792, 884, { 760, 1120 }, at_least(680, 840) } },
        // The display of the bird's centre decides the scale of the panel.
        PlacementCase { "SecondDisplay", two_screens, bird_at(2000, 500, 2), std::nullopt, false,
            PanelPlacement { false, 2272, 0, { 760, 1120 }, at_least(680, 840) } },
        PlacementCase { "CentreOnTheOtherDisplay", two_screens, bird_at(1850, 100), std::nullopt, false,
            PanelPlacement { false, 2026, 0, { 760, 1120 }, at_least(680, 840) } },
        // No room on either side: centred on the bird, above it or else below it.
        PlacementCase { "NarrowDisplayRoomAbove", { display(0, 0, 800, 1040, 1) }, bird_at(300, 800),
            std::nullopt, false, PanelPlacement { false, 206, 282, { 380, 560 }, at_least(340, 420) } },
        PlacementCase { "NarrowDisplayBelowThenKeptOn", { display(0, 0, 800, 1040, 1) }, bird_at(300, 500),
            std::nullopt, false, PanelPlacement { false, 206, 480, { 380, 560 }, at_least(340, 420) } },
        PlacementCase { "SavedSizeLargerThanTheDisplay", one_screen, bird_at(1708, 858),
            PanelSize { 2000, 2000 }, false,
            PanelPlacement { false, 0, 0, { 1920, 1040 }, at_least(340, 420) } },
        PlacementCase { "SavedSize", one_screen, bird_at(1708, 858), PanelSize { 400, 600 }, false,
            PanelPlacement { false, 1364, 390, { 400, 600 }, at_least(340, 420) } },
        PlacementCase { "DisplaySmallerThanTheLeastSize", { display(0, 0, 300, 400, 1) }, bird_at(50, 50),
            std::nullopt, false, PanelPlacement { false, 0, 0, { 300, 400 }, at_least(300, 400) } },
        PlacementCase { "Maximised", two_screens, bird_at(2000, 500, 2), std::nullopt, true,
            PanelPlacement { true, 1920, 0, { 3840, 2080 }, std::nullopt } },
        PlacementCase { "NoDisplay", {}, bird_at(0, 0), std::nullopt, false, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PanelPixels, AreTruncatedOrRoundedAndHeldAtTheirLimits)
{
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these helpers
    // must settle such values before the cast.
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // Truncation goes towards zero, so a negative coordinate moves right or down: -2, not -3.
    EXPECT_EQ(truncated_coordinate(-2.7), -2);
    EXPECT_EQ(truncated_coordinate(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(truncated_coordinate(-1e12), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(truncated_coordinate(nan), 0);
    EXPECT_EQ(rounded_coordinate(2.5), 3);
    // Halves round away from zero on both sides, unlike a floor of the value plus a half, which
    // would give -2.
    EXPECT_EQ(rounded_coordinate(-2.5), -3);
    EXPECT_EQ(rounded_coordinate(2.49), 2);
    EXPECT_EQ(truncated_length(474.9), 474u);
    // A length is unsigned, so a negative one is held at 0 instead of wrapping round to a huge
    // size.
    EXPECT_EQ(truncated_length(-5), 0u);
    EXPECT_EQ(truncated_length(1e12), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(truncated_length(nan), 0u);
}

} // namespace
} // namespace zelvo
