// Where the bird window stands: per display, kept on the work area, snapped to
// its edges, brought home when the displays change, and its default corner.

#include "bird/bird_position.hpp"
#include "bird_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace zelvo::testing {
namespace {

// A display as the position rules see it: the work area, its id and scale.
Monitor area(double x, double y, double width, double height, double scale = 1, uint64_t id = 1)
{
    // The members of Monitor put the id before the scale, the reverse of this helper's parameters,
    // so a call that names an id must give the scale first.
    return { x, y, width, height, id, scale };
}

// At the default 112 and scale 1 the window is 200 x 170 and the painted bird a 112 px square
// inside it, 40 px from the window's left and 36 px from its top. The expected numbers in this
// file follow from these offsets, multiplied by the display's scale, so another default would
// change nearly all of them.
Settings sized(int64_t mascot_size = 112)
{
    Settings settings;
    settings.mascot_size = mascot_size;
    return settings;
}

// Both points are the window's top left corner, not the painted bird's, which is why expected
// values may be negative on a display that starts at (0, 0). The name becomes part of the test's
// name, so it must be unique in its list and hold only letters, digits and underscores.
struct ClampCase {
    std::string name;
    double scale;
    Point window;
    Point expected;
};

class ClampToWorkArea : public ::testing::TestWithParam<ClampCase> { };

// One 1920 x 1040 work area at (0, 0), bird size 112: the painted bird (not
// the window's margin) stays inside it.
TEST_P(ClampToWorkArea, KeepsThePaintedBirdInside)
{
    auto const& c = GetParam();
    EXPECT_EQ(clamp_to_work_area(sized(), { area(0, 0, 1920, 1040, c.scale) }, c.window), c.expected);
}

// The right limit is 1920 - (40 + 112) = 1768 and the bottom one 1040 - (36 + 112) = 892; left and
// top are -40 and -36. At scale 1.5 the bird's far side lies 228 px into the window, so the right
// limit is 1920 - 228 = 1692. A position within the limits is still rounded to whole pixels,
// halves away from zero.
INSTANTIATE_TEST_SUITE_P(Scales, ClampToWorkArea,
    ::testing::Values(ClampCase { "scale1_left", 1, { -100, 500 }, { -40, 500 } },
        ClampCase { "scale1_right", 1, { 1900, 500 }, { 1768, 500 } },
        ClampCase { "scale1_top", 1, { 500, -200 }, { 500, -36 } },
        ClampCase { "scale1_bottom", 1, { 500, 1000 }, { 500, 892 } },
        ClampCase { "scale1_inside_rounds_halves_away", 1, { 10.5, -20.5 }, { 11, -21 } },
        ClampCase { "scale1_5_left", 1.5, { -100, 500 }, { -60, 500 } },
        ClampCase { "scale1_5_right", 1.5, { 1900, 500 }, { 1692, 500 } },
        ClampCase { "scale1_5_bottom", 1.5, { 500, 1000 }, { 500, 818 } },
        ClampCase { "scale2_left_top", 2, { -100, -100 }, { -80, -72 } },
        ClampCase { "scale2_right_bottom", 2, { 1900, 1000 }, { 1616, 744 } },
        ClampCase { "far_away", 1, { 1e12, -1e12 }, { 1768, -36 } }),
    [](auto const& info) { return info.param.name; });

struct SnapCase {
    std::string name;
    double scale;
    Point window;
    Point expected;
};

class SnapToEdges : public ::testing::TestWithParam<SnapCase> { };

// The distance runs from the window's position to the limit the clamp would give, and must be
// strictly less than 64 times the scale. At scale 1, x = 23 is 63 from -40 and snaps, while 24 is
// 64 away and stays; at 1.5 the bound is 96. Each axis snaps by itself, so a bird near one edge
// keeps its other coordinate.
TEST_P(SnapToEdges, WithinSixtyFourScaledPixelsOfAnEdge)
{
    auto const& c = GetParam();
    EXPECT_EQ(snap_to_edges(sized(), { area(0, 0, 1920, 1040, c.scale) }, c.window), c.expected);
}

// Limits at scale 1: left -40, right 1768, top -36, bottom 892; at scale 2:
// left -80, right 1616, top -72, bottom 744.
INSTANTIATE_TEST_SUITE_P(Scales, SnapToEdges,
    ::testing::Values(SnapCase { "scale1_63_from_left_snaps", 1, { 23, 500 }, { -40, 500 } },
        SnapCase { "scale1_64_from_left_stays", 1, { 24, 500 }, { 24, 500 } },
        SnapCase { "scale1_63_from_right_snaps", 1, { 1705, 500 }, { 1768, 500 } },
        SnapCase { "scale1_near_top", 1, { 900, 20 }, { 900, -36 } },
        SnapCase { "scale1_near_bottom", 1, { 900, 850.4 }, { 900, 892 } },
        SnapCase { "scale1_5_95_from_left_snaps", 1.5, { 35, 500 }, { -60, 500 } },
        SnapCase { "scale1_5_96_from_left_stays", 1.5, { 36, 500 }, { 36, 500 } },
        SnapCase { "scale2_127_from_left_snaps", 2, { 47, 500 }, { -80, 500 } },
        SnapCase { "scale2_128_from_left_stays", 2, { 48, 500 }, { 48, 500 } },
        SnapCase { "scale2_near_bottom_right", 2, { 1500, 700 }, { 1616, 744 } }),
    [](auto const& info) { return info.param.name; });

// The limits cross here: right is 100 - 152 = -52, below the left limit of -40, and bottom is 100
// - 148 = -48, below the top's -36. The right and bottom limits must win, so applying the two
// bounds in the other order would give (-40, -36).
TEST(ClampToWorkArea, AWorkAreaSmallerThanTheBirdGivesTheRightAndBottomLimits)
{
    EXPECT_EQ(clamp_to_work_area(sized(), { area(0, 0, 100, 100) }, { 0, 0 }), (Point { -52, -48 }));
}

TEST(ClampToWorkArea, ABirdBetweenTwoDisplaysGoesIntoTheNearerOne)
{
    std::vector<Monitor> const apart { area(0, 0, 1000, 1000, 1, 1), area(2000, 0, 1000, 1000, 1, 2) };
    // The bird's centre (1296, 592) is 296 px from the first and 704 px from the second.
    EXPECT_EQ(clamp_to_work_area(sized(), apart, { 1200, 500 }), (Point { 848, 500 }));
    // The centre is now at x = 1796, 796 px from the first display and 204 px from the second, so
    // the bird takes the second one's left limit, 2000 - 40.
    EXPECT_EQ(clamp_to_work_area(sized(), apart, { 1700, 500 }), (Point { 1960, 500 }));
}

TEST(ClampToWorkArea, DisplaysLeftOfAndAboveThePrimaryHaveNegativeCoordinates)
{
    std::vector<Monitor> const left_above { area(-1920, -200, 1920, 1080, 1, 7),
        area(0, 0, 1920, 1040, 1, 8) };
    EXPECT_EQ(clamp_to_work_area(sized(), left_above, { -2000, -300 }), (Point { -1960, -236 }));
    // x is 60 px from the limit -1960 and y 36 px from -236, both under 64, so both axes snap at
    // once into the corner.
    EXPECT_EQ(snap_to_edges(sized(), left_above, { -1900, -200 }), (Point { -1960, -236 }));
}

// With no display there is nothing to measure against, so the point comes back without even the
// rounding: -5000.25 keeps its fraction.
TEST(ClampToWorkArea, AnEmptyDisplayListLeavesThePositionAsItIs)
{
    EXPECT_EQ(clamp_to_work_area(sized(), {}, { -5000.25, 7 }), (Point { -5000.25, 7 }));
    EXPECT_EQ(snap_to_edges(sized(), {}, { 3.5, 7 }), (Point { 3.5, 7 }));
}

// Converting a double that does not fit the integer type is undefined in C++, so huge values must
// stop at the type's limits and NaN must become 0 before the cast. A negative length becomes 0,
// since lengths are unsigned.
TEST(WindowNumbers, TruncateTowardZeroAndSaturate)
{
    EXPECT_EQ(window_coordinate(-10.9), -10);
    EXPECT_EQ(window_coordinate(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(window_coordinate(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(window_coordinate(std::nan("")), 0);
    EXPECT_EQ(window_length(-3), 0u);
    EXPECT_EQ(window_length(1e300), std::numeric_limits<uint32_t>::max());
    // A bird of 168 is 56 larger than one of 112, which makes the window 256 x 226 before scaling,
    // and 1.5 times that is 384 x 339.
    EXPECT_EQ(avatar_window_size(168, 1.5), (shell::PhysicalSize { 384, 339 }));
}

// The keys of `remembered` are display ids written as decimal text, while `avatar_display` holds
// the id as a number; both must name the same display for a place to be found.
struct HomeCase {
    std::string name;
    std::vector<Monitor> monitors;
    std::optional<int64_t> avatar_display;
    std::map<std::string, Point> remembered;
    Point window;
    Point expected;
};

class AvatarHomePosition : public ::testing::TestWithParam<HomeCase> { };

TEST_P(AvatarHomePosition, GoesToItsPlaceOnTheDisplayItWasPutOnLast)
{
    auto const& c = GetParam();
    Settings settings = sized();
    settings.avatar_display = c.avatar_display;
    settings.avatar_positions = c.remembered;
    EXPECT_EQ(avatar_home_position(settings, c.monitors, c.window), c.expected);
}

// The two displays share the edge x = 1920. For the second, the window's x may run from 1920 - 40
// = 1880 to 3200 - 152 = 3048, which is where the remembered place at 9000 ends up.
Monitor const first = area(0, 0, 1920, 1040, 1, 11);
Monitor const second = area(1920, 0, 1280, 1000, 1, 22);

// A bird still on some display moves only if its remembered display is present, is another one and
// has a usable place. A bird off every display uses the place kept for the nearest one, or is
// clamped there if it has none. A place as far out as 1e15 counts as no place at all, unlike 9000,
// which is clamped.
INSTANTIATE_TEST_SUITE_P(Displays, AvatarHomePosition,
    ::testing::Values(
        HomeCase { "no_display_remembered_stays", { first, second }, {}, {}, { 300, 400 }, { 300, 400 } },
        HomeCase { "on_the_remembered_display_stays", { first, second }, 22, { { "22", { 2500, 300 } } },
            { 2100, 200 }, { 2100, 200 } },
        HomeCase { "plugged_back_returns_to_its_place_there", { first, second }, 22,
            { { "22", { 2500, 300 } } }, { 300, 400 }, { 2500, 300 } },
        HomeCase { "remembered_display_without_a_place_stays", { first, second }, 22, {}, { 300, 400 },
            { 300, 400 } },
        HomeCase { "remembered_display_gone_stays_clamped", { first }, 22, { { "22", { 2500, 300 } } },
            { 1900, 400 }, { 1768, 400 } },
        HomeCase { "off_every_display_takes_the_nearest_ones_place", { first }, 22,
            { { "11", { 1000, 500 } }, { "22", { 2500, 300 } } }, { 2500, 300 }, { 1000, 500 } },
        HomeCase {
            "off_every_display_without_a_place_is_clamped", { first }, {}, {}, { 2500, 300 }, { 1768, 300 } },
        HomeCase { "a_remembered_place_off_the_display_is_clamped", { first, second }, 22,
            { { "22", { 9000, 300 } } }, { 300, 400 }, { 3048, 300 } },
        HomeCase { "a_damaged_place_is_ignored", { first, second }, 22, { { "22", { 1e15, 300 } } },
            { 300, 400 }, { 300, 400 } },
        HomeCase {
            "no_displays_leaves_it", {}, 22, { { "22", { 2500, 300 } } }, { -9000, 400 }, { -9000, 400 } }),
    [](auto const& info) { return info.param.name; });

TEST(RememberAvatarPosition, KeepsThePlacePerDisplayAndTheLastOneAndSaves)
{
    // Declared before the connection and the stores, so the folder outlives them and the database
    // is closed first.
    TempFolder folder;
    auto connection = open_database(folder / "zelvo.db");
    ASSERT_TRUE(connection);
    Store store;
    store.connection = std::move(*connection);
    // The bird's centre is at x = 2196, on the second display, so the place is filed under "22".
    remember_avatar_position(store, { first, second }, { 2100, 200 });
    EXPECT_EQ(store.settings.avatar_positions.at("22"), (Point { 2100, 200 }));
    EXPECT_EQ(store.settings.avatar_display, 22);
    EXPECT_EQ(store.settings.avatar_pos, (Point { 2100, 200 }));

    remember_avatar_position(store, {}, { 5, 6 });
    EXPECT_EQ(store.settings.avatar_pos, (Point { 5, 6 }));
    EXPECT_EQ(store.settings.avatar_display, 22) << "without displays only the last position changes";
    EXPECT_EQ(store.settings.avatar_positions.size(), 1u);
    EXPECT_TRUE(store.last_save_ok);
    // The second store takes over the connection but starts with fresh settings, so what it holds
    // after loading can only have come from the database.
    Store loaded;
    loaded.connection = std::move(store.connection);
    ASSERT_TRUE(load_store(loaded, bird_start_ms));
    EXPECT_EQ(loaded.settings.avatar_positions.at("22"), (Point { 2100, 200 }));
    EXPECT_EQ(loaded.settings.avatar_pos, (Point { 5, 6 }));
}

class DefaultPosition : public BirdFixture { };

TEST_F(DefaultPosition, BottomRightOfThePrimaryWorkAreaAtItsScale)
{
    start();
    // The primary display is second in the list, so taking the first entry would give a wrong
    // corner. The window stands 12 logical pixels off both edges: 1920 - 200 - 12 = 1708 and 1040
    // - 170 - 12 = 858. At scale 1.5 the size and the gap both grow: 1920 - 300 - 18 = 1602.
    set_monitors({ display("LEFT", { -1280, 0, 1280, 1024 }), display("MAIN", { 0, 0, 1920, 1040 }) }, 1);
    EXPECT_EQ(default_avatar_position(app(), sized()), (Point { 1708, 858 }));
    set_monitors(
        { display("LEFT", { -1280, 0, 1280, 1024 }), display("MAIN", { 0, 0, 1920, 1040 }, 1.5) }, 1);
    EXPECT_EQ(default_avatar_position(app(), sized()), (Point { 1602, 767 }));
    // Having no primary display and failing to ask for it both fall back to (100, 100), even
    // though another display is listed.
    set_monitors({ display("LEFT", { -1280, 0, 1280, 1024 }) }, std::nullopt);
    EXPECT_EQ(default_avatar_position(app(), sized()), (Point { 100, 100 }));
    script.fail("primary-monitor");
    EXPECT_EQ(default_avatar_position(app(), sized()), (Point { 100, 100 }));
}

TEST_F(DefaultPosition, ADisplaysAbsurdScaleIsClampedToOneItCouldHave)
{
    start();
    for (double scale : { 0.0, -2.0, 1e308, std::nan("") }) {
        set_monitors({ display("MAIN", { 0, 0, 1920, 1040 }, scale) });
        auto const monitors = list_monitors(app());
        ASSERT_EQ(monitors.size(), 1u);
        // A NaN scale would fail both comparisons, so these also show that it was replaced by a
        // number.
        EXPECT_GE(monitors[0].scale, 0.5) << scale;
        EXPECT_LE(monitors[0].scale, 8.0) << scale;
        Point const corner = default_avatar_position(app(), sized());
        Point const home = clamp_to_work_area(sized(), monitors, corner);
        // Clamping a clamped position must change nothing, otherwise the bird would creep each
        // time its place is checked.
        EXPECT_EQ(clamp_to_work_area(sized(), monitors, home), home) << scale;
        EXPECT_TRUE(std::isfinite(home.x) && std::isfinite(home.y)) << scale;
    }
}

struct StoredCase {
    std::string name;
    nlohmann::json settings; // the stored settings' position members
    shell::PhysicalPosition expected;
};

// BirdFixture is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class StoredPosition : public BirdFixture, public ::testing::WithParamInterface<StoredCase> { };

// The headless desktop: one 1920 x 1080 display with a 1920 x 1040 work area.
TEST_P(StoredPosition, StartsOnAWorkAreaWhateverWasStored)
{
    // This runs before the bird is installed, so the position read here is the one its window
    // first gets.
    start([](Store& store) {
        nlohmann::json stored = settings_to_json(store.settings);
        // A case without stored members holds a null value, and `update` throws on anything but an
        // object.
        if (GetParam().settings.is_object())
            stored.update(GetParam().settings);
        store.settings = read_settings(stored);
    });
    EXPECT_EQ(bird_at(), GetParam().expected);
}

// A readable position off the desktop is clamped, but one that is no point, or that no window
// coordinate can hold, counts as absent and gives the default corner. A missing display or a
// damaged display map leaves a good `avatarPos` in force.
INSTANTIATE_TEST_SUITE_P(Settings, StoredPosition,
    ::testing::Values(StoredCase { "none_default_corner", {}, { 1708, 858 } },
        StoredCase { "kept_position", { { "avatarPos", { { "x", 300 }, { "y", 200 } } } }, { 300, 200 } },
        StoredCase {
            "off_the_desktop_clamped", { { "avatarPos", { { "x", 5000 }, { "y", -900 } } } }, { 1768, -36 } },
        StoredCase { "beyond_any_window_coordinate", { { "avatarPos", { { "x", 1e12 }, { "y", 5 } } } },
            { 1708, 858 } },
        StoredCase { "not_a_point", { { "avatarPos", { { "x", "left" }, { "y", 5 } } } }, { 1708, 858 } },
        StoredCase { "display_no_longer_there",
            { { "avatarPos", { { "x", 400 }, { "y", 300 } } }, { "avatarDisplay", 4242 },
                { "avatarPositions", { { "4242", { { "x", 3000 }, { "y", 100 } } } } } },
            { 400, 300 } },
        StoredCase { "damaged_display_map",
            { { "avatarPos", { { "x", 400 }, { "y", 300 } } }, { "avatarDisplay", "x" },
                { "avatarPositions", { { "abc", 5 }, { "-1", { { "x", 1 } } } } } },
            { 400, 300 } }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo::testing
