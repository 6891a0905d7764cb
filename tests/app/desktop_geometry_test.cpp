/*
 * Checks which display a desktop point is matched to, with cases run against one shared pair of
 * displays, and how a display's name is hashed to its id.
 */
#include "app/desktop_geometry.hpp"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

struct MonitorAtCase {
    char const* name;
    Point point;
    std::optional<uint64_t> expected; // the id of the monitor found
};

// The first covers x 0 to 1919 and y 0 to 1039; the second x 1920 to 3199 and y -200 to 1199, so
// part of it lies at negative y.
std::vector<Monitor> const two { { 0, 0, 1920, 1040, 1, 1.0 }, { 1920, -200, 1280, 1400, 2, 1.5 } };

class MonitorAt : public ::testing::TestWithParam<MonitorAtCase> { };

TEST_P(MonitorAt, FindsTheDisplayHoldingThePointElseTheNearest)
{
    auto const& c = GetParam();
    auto found = monitor_at(two, c.point);
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
        EXPECT_EQ(found->id, *c.expected);
    }
}

// For (1900, 1300) the second display is about 20 px to the right and 100 px up, the first about
// 260 px up, so the second wins.
INSTANTIATE_TEST_SUITE_P(Displays, MonitorAt,
    ::testing::Values(MonitorAtCase { "Inside", { 10, 10 }, 1 },
        MonitorAtCase { "RightEdgeBelongsToTheNext", { 1920, 0 }, 2 },
        MonitorAtCase { "NegativeCoordinates", { 2000, -150 }, 2 },
        MonitorAtCase { "BelowTheFirst", { 100, 1100 }, 1 }, MonitorAtCase { "FarRight", { 9000, 0 }, 2 },
        MonitorAtCase { "BetweenPrefersTheNearer", { 1900, 1300 }, 2 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MonitorAt, NoDisplayGivesNoneAndOneDisplayAlwaysItself)
{
    EXPECT_FALSE(monitor_at({}, { 0, 0 }));
    auto only = monitor_at({ two.front() }, { -5000, 5000 });
    ASSERT_TRUE(only);
    EXPECT_EQ(only->id, 1u);
}

TEST(DisplayId, IsTheFnv1aOfTheName)
{
    // An empty name leaves the 32-bit FNV-1a offset basis untouched. The id is also saved in the
    // settings as the bird's display, so a different hash would no longer match what is stored.
    EXPECT_EQ(display_id(""), 2166136261u);
    EXPECT_EQ(display_id("a"), 0xe40c292cu);
}

} // namespace
} // namespace zelvo
