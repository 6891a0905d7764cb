/*
 * Checks how a pointer position maps to a window edge, how each edge maps to a cursor name, and
 * how physical pixels are scaled, rounded and clamped. The edge points run as named cases through
 * one parameterised test, while the rest are plain calls with expected values.
 */
#include "shell/gtk/window_geometry.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>

using namespace zelvo::shell::gtk;

namespace {

struct EdgeCase {
    std::string name;
    double x;
    double y;
    std::optional<GdkWindowEdge> edge;
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes.
void PrintTo(EdgeCase const& c, std::ostream* out)
{
    *out << c.name;
}

// A window of 200 x 100 logical pixels.
class ResizeEdge : public ::testing::TestWithParam<EdgeCase> { };

TEST_P(ResizeEdge, IsFoundWithinTheBandAlongTheEdges)
{
    EdgeCase const& c = GetParam();
    EXPECT_EQ(resize_edge_at(c.x, c.y, 200, 100), c.edge);
}

// The band is 6 pixels wide: x below 6 is left and x from 194 (200 - 6) is right; likewise y below
// 6 is top and y from 94 is bottom. A corner needs both, as (5.9, 94) does. The names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Points, ResizeEdge,
    ::testing::Values(EdgeCase { "inside", 100, 50, std::nullopt },
        EdgeCase { "just_inside_the_band", 6, 6, std::nullopt },
        EdgeCase { "top_left_corner", 0, 0, GDK_WINDOW_EDGE_NORTH_WEST },
        EdgeCase { "top_right_corner", 199, 5, GDK_WINDOW_EDGE_NORTH_EAST },
        EdgeCase { "bottom_left_corner", 5.9, 94, GDK_WINDOW_EDGE_SOUTH_WEST },
        EdgeCase { "bottom_right_corner", 194, 99.5, GDK_WINDOW_EDGE_SOUTH_EAST },
        EdgeCase { "top", 100, 5.9, GDK_WINDOW_EDGE_NORTH },
        EdgeCase { "bottom", 100, 94, GDK_WINDOW_EDGE_SOUTH },
        EdgeCase { "left", 0, 50, GDK_WINDOW_EDGE_WEST }, EdgeCase { "right", 194, 50, GDK_WINDOW_EDGE_EAST },
        EdgeCase { "right_band_starts_at_194", 193.9, 50, std::nullopt },
        // A press that GTK reports past the edge during a grab still counts as that edge.
        EdgeCase { "beyond_the_left", -3, 50, GDK_WINDOW_EDGE_WEST },
        EdgeCase { "beyond_the_bottom_right", 250, 150, GDK_WINDOW_EDGE_SOUTH_EAST }),
    [](::testing::TestParamInfo<EdgeCase> const& info) { return info.param.name; });

TEST(ResizeEdge, EveryEdgeHasItsOwnCursor)
{
    // Two edges sharing a name would leave fewer than eight entries in the set.
    std::set<std::string> names;
    for (GdkWindowEdge edge : { GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST,
             GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_EAST, GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH,
             GDK_WINDOW_EDGE_SOUTH_EAST })
        names.insert(resize_cursor_name(edge));
    EXPECT_EQ(names,
        (std::set<std::string> { "nw-resize", "n-resize", "ne-resize", "w-resize", "e-resize", "sw-resize",
            "s-resize", "se-resize" }));
}

TEST(WindowGeometry, PhysicalPixelsBecomeLogicalRoundedDown)
{
    EXPECT_EQ(to_logical(301, 2), 150);
    // -1 / 2 is -0.5 and rounds down to -1; integer division would give 0.
    EXPECT_EQ(to_logical(-1, 2), -1) << "left of the primary monitor";
    EXPECT_EQ(to_logical(-4, 2), -2);
    EXPECT_EQ(to_logical(7, 1), 7);
}

TEST(WindowGeometry, PhysicalPixelsSaturate)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(clamp32(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(clamp32(-1e12), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(clamp32(nan), 0);
    // Truncated towards zero, unlike to_logical, which rounds down.
    EXPECT_EQ(clamp32(-12.7), -12);
    EXPECT_EQ(clamp_u32(1e12), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(clamp_u32(-5), 0u);
    EXPECT_EQ(clamp_u32(nan), 0u);
    EXPECT_EQ(clamp_u32(640.9), 640u);
}

} // namespace
