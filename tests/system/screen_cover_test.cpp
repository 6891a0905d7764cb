/*
 * Checks the line cover_line makes from plain lists of monitors and shown windows: `none`, one
 * monitor's rectangle or `fullscreen all`.
 */
#include "system/x11/screen_cover.hpp"

#include <gtest/gtest.h>

namespace zelvo::x11 {
namespace {

// Given as left, top, width and height, while the line holds edges: the second monitor comes out
// as 1280 0 3200 1080.
std::vector<ScreenRect> const two { { 0, 0, 1280, 800 }, { 1280, 0, 1920, 1080 } };

struct CoverCase {
    char const* name;
    std::vector<ShownWindow> windows;
    char const* line;
};

class CoverLine : public ::testing::TestWithParam<CoverCase> { };

TEST_P(CoverLine, ForTwoMonitors)
{
    EXPECT_EQ(cover_line(two, GetParam().windows), GetParam().line);
}

// The flag says that the window asks for full screen, and then being on a monitor is enough.
// Without it the window must contain the whole monitor: from -5, a width of 1290 reaches 1285 and
// passes 1280, while a top of 1 leaves the first row free.
INSTANTIATE_TEST_SUITE_P(Windows, CoverLine,
    ::testing::Values(CoverCase { "nothing", {}, "none" },
        CoverCase { "small_windows", { { { 10, 10, 300, 200 }, false }, { { 1400, 0, 1900, 1080 }, false } },
            "none" },
        CoverCase { "full_screen_on_the_second", { { { 1280, 0, 1920, 1080 }, true } },
            "fullscreen 1280 0 3200 1080" },
        CoverCase { "by_size_alone", { { { 0, 0, 1280, 800 }, false } }, "fullscreen 0 0 1280 800" },
        CoverCase {
            "larger_than_its_monitor", { { { -5, -5, 1290, 810 }, false } }, "fullscreen 0 0 1280 800" },
        CoverCase { "one_pixel_short", { { { 0, 1, 1280, 799 }, false } }, "none" },
        CoverCase { "asking_but_not_yet_placed", { { { 1300, 100, 400, 300 }, true } },
            "fullscreen 1280 0 3200 1080" },
        CoverCase { "asking_off_every_monitor", { { { 5000, 5000, 10, 10 }, true } }, "none" },
        CoverCase { "spanning_both", { { { 0, 0, 3200, 1080 }, true } }, "fullscreen all" },
        CoverCase { "one_on_each", { { { 0, 0, 1280, 800 }, true }, { { 1280, 0, 1920, 1080 }, false } },
            "fullscreen all" },
        CoverCase { "the_same_monitor_twice",
            { { { 0, 0, 1280, 800 }, true }, { { 0, 0, 1280, 800 }, false } }, "fullscreen 0 0 1280 800" }),
    [](auto const& info) { return std::string(info.param.name); });

// One window covers two monitors in the same place, so the answer is `all` and not a rectangle.
TEST(CoverLine, MirroredMonitorsAreBothCovered)
{
    std::vector<ScreenRect> mirrored { { 0, 0, 1280, 800 }, { 0, 0, 1280, 800 } };
    EXPECT_EQ(cover_line(mirrored, { { { 0, 0, 1280, 800 }, true } }), "fullscreen all");
}

} // namespace
} // namespace zelvo::x11
