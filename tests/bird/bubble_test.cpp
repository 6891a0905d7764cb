// The speech bubble: where it stands beside the bird at each edge and scale,
// the line's course through the page (ready, measured, revealing), stale
// answers, and the hide that follows the reveal.

#include "app/window_refresh.hpp"
#include "bird/bubble.hpp"
#include "bird/page_answers.hpp"
#include "bird_fixture.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// Drives the bubble the way the real parties do: window events place the bird, a reminder starts a
// line, and the page's answers arrive on the bubble channels. An ASSERT inside a void helper ends
// that helper alone, so the calling test goes on after such a failure.
class Bubble : public BirdFixture {
protected:
    // The bird window at this outer position and size (physical pixels).
    void put_bird(shell::PhysicalPosition at, shell::PhysicalSize size)
    {
        ASSERT_TRUE(script.send_window_event("avatar", shell::Resized { size }));
        ASSERT_TRUE(script.send_window_event("avatar", shell::Moved { at }));
    }
    // The reminder is silent, which keeps speech out of these tests. A new line also gets a new
    // token, so read token() after this call and not before.
    void say(std::string const& title)
    {
        with_shared([&](Shared& shared) {
            push_avatar_update(
                app(), shared, json { { "reminder", { { "title", title }, { "silent", true } } } });
        });
    }
    // The token ties the page's answers to the line they are about. A hide changes it as well,
    // which lets tests notice a hide even when no bubble is visible.
    uint64_t token()
    {
        return with_shared([](Shared& shared) { return shared.part<BirdState>().bubble_token; });
    }
    std::vector<std::string> scripts()
    {
        // Scripts run in the bubble's page in order, prepare and reveal calls alike, counted since
        // the log was last cleared.
        std::vector<std::string> found;
        for (auto const& entry : entries("eval", "bubble"))
            found.push_back(entry["script"]);
        return found;
    }
    // The page is ready, the line measured at `height`: the window shows.
    void show_line(std::string const& title, json height = 40)
    {
        say(title);
        ASSERT_TRUE(bubble("bubble:ready"));
        json measured { { "token", token() } };
        // A null height leaves the key out of the answer altogether, which is how a row tests the
        // fallback.
        if (!height.is_null())
            measured["height"] = height;
        ASSERT_TRUE(bubble("bubble:measured", measured));
    }
    bool bubble_visible()
    {
        auto shown = window("bubble");
        // A bubble that was never created counts as not visible, so tests can ask before the first
        // line.
        return shown && shown->visible;
    }
};

// One bird position and the place the bubble must get, in physical pixels. With scale s, a bubble
// on the right starts 124·s from the bird window's left edge: 100 + 124 = 224. It goes left when
// it would pass the display's edge: 1700 + 124 + 300 is beyond 1920, so it ends at 1700 + 120 and
// starts at 1520.
struct PlaceCase {
    std::string name;
    shell::Monitor monitor;
    shell::PhysicalPosition bird;
    shell::PhysicalSize bird_size;
    std::string side;
    double x;
    // 300·s unless the work area is narrower. On the display 250 wide the bubble takes the full
    // width and starts at its left edge.
    double width;
    // 64·s below the top of the bird window, so 400 gives 464 at scale 1 and 528 at scale 2. It
    // may lie close to an edge, since the bubble's own y is held on the work area later.
    double anchor_y;
};

class BubblePlacementAtEdges : public Bubble, public ::testing::WithParamInterface<PlaceCase> { };

TEST_P(BubblePlacementAtEdges, OnTheSideWithRoomOnTheBirdsDisplay)
{
    auto const& c = GetParam();
    start();
    set_monitors({ c.monitor });
    put_bird(c.bird, c.bird_size);
    auto placed = place_bubble(app());
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->side, c.side);
    EXPECT_DOUBLE_EQ(placed->x, c.x);
    EXPECT_DOUBLE_EQ(placed->width, c.width);
    EXPECT_DOUBLE_EQ(placed->anchor_y, c.anchor_y);
    EXPECT_DOUBLE_EQ(placed->scale, c.monitor.scale);
}

// The bird window is (88 + 112)·s by (58 + 112)·s; the anchor is three
// quarters across the painted bird.
INSTANTIATE_TEST_SUITE_P(Edges, BubblePlacementAtEdges,
    ::testing::Values(PlaceCase { "scale1_room_on_the_right", display("A", { 0, 0, 1920, 1040 }),
                          { 100, 400 }, { 200, 170 }, "right", 224, 300, 464 },
        PlaceCase { "scale1_right_edge_goes_left", display("A", { 0, 0, 1920, 1040 }), { 1700, 400 },
            { 200, 170 }, "left", 1520, 300, 464 },
        PlaceCase { "scale1_top_edge", display("A", { 0, 0, 1920, 1040 }), { 500, -36 }, { 200, 170 },
            "right", 624, 300, 28 },
        PlaceCase { "scale1_bottom_edge", display("A", { 0, 0, 1920, 1040 }), { 500, 892 }, { 200, 170 },
            "right", 624, 300, 956 },
        PlaceCase { "narrow_display_full_width", display("A", { 0, 0, 250, 600 }), { 10, 100 }, { 200, 170 },
            "left", 0, 250, 164 },
        PlaceCase { "scale1_5_right_edge", display("A", { 0, 0, 3840, 2160 }, 1.5), { 3500, 100 },
            { 300, 255 }, "left", 3230, 450, 196 },
        PlaceCase { "scale2_left_edge", display("A", { 0, 0, 3840, 2080 }, 2), { -80, 400 }, { 400, 340 },
            "right", 168, 600, 528 },
        PlaceCase { "negative_display", display("L", { -1920, -1080, 1920, 1080 }), { -300, -500 },
            { 200, 170 }, "left", -480, 300, -436 }),
    [](auto const& info) { return info.param.name; });

// Two ways to have no place: the bird's centre is on no display, or its window cannot be read. The
// line's title is still stored in the first case, although no window is made for it.
TEST_F(Bubble, NoPlacementWhenTheBirdIsOffEveryDisplayOrUnreadable)
{
    start();
    put_bird({ 5000, 5000 }, { 200, 170 });
    EXPECT_FALSE(place_bubble(app()));
    say("Hello");
    EXPECT_TRUE(entries("create-window", "bubble").empty()) << "a line without a place shows nothing";
    EXPECT_EQ(with_shared([](Shared& shared) { return shared.part<BirdState>().bubble_title; }), "Hello");
    // Back on the display first, so that the failing size is the one reason left for the empty
    // result.
    put_bird({ 100, 100 }, { 200, 170 });
    script.fail("outer-size", "avatar");
    EXPECT_FALSE(place_bubble(app()));
}

// The sizes fit in 32 unsigned bits but not in 32 signed ones, so the placement has to calculate
// in something wider. A display is found by the window's centre: 100 + 2000000000 is far away,
// while -2000000000 + 2000000000 is 0 and on the display.
TEST_F(Bubble, AnAbsurdlyLargeBirdWindowGetsNoBubbleAndBreaksNothing)
{
    start();
    put_bird({ 100, 400 }, { 4000000000u, 4000000000u });
    EXPECT_FALSE(place_bubble(app())) << "its centre lies far off every display";
    put_bird({ -2000000000, -2000000000 }, { 4000000000u, 4000000000u });
    auto placed = place_bubble(app());
    ASSERT_TRUE(placed) << "its centre is on the display";
    EXPECT_GE(placed->x, 0);
    EXPECT_LE(placed->x + placed->width, 1920);
    say("Line");
    ASSERT_TRUE(bubble("bubble:ready"));
    // A height of 1e300 fits no integer type, so it must be limited to the work area's 1040 before
    // it is converted.
    ASSERT_TRUE(bubble("bubble:measured", { { "token", token() }, { "height", 1e300 } }));
    auto const shown = window("bubble");
    EXPECT_EQ(shown->size.height, 1040u);
    EXPECT_EQ(shown->position.y, 0);
}

// Follows one line through its whole course. The reminder creates a hidden window, ready brings
// the prepare script, measured sizes and shows the window and brings the reveal script. The same
// token goes through all of it, so the page can hand it back.
TEST_F(Bubble, ALinePreparesOnceThePageIsReadyThenShowsAndReveals)
{
    start();
    put_bird({ 100, 400 }, { 200, 170 });
    // Quotes in the title would end the script's string early, so it is embedded as a JSON string.
    // The markup in it passes unchanged.
    say("Review \"the\" </script> draft");
    EXPECT_TRUE(scripts().empty()) << "nothing runs before the page is ready";
    EXPECT_EQ(window("bubble")->size.width, 300u);
    ASSERT_TRUE(bubble("bubble:ready"));
    auto const current = token();
    ASSERT_EQ(scripts().size(), 1u);
    EXPECT_EQ(scripts()[0],
        "window.zelvoBubble && window.zelvoBubble.prepare(\"Review \\\"the\\\" </script> draft\", \"right\", "
            + std::to_string(current) + ")");
    EXPECT_FALSE(bubble_visible());

    ASSERT_EQ(bubble("bubble:measured", { { "token", current }, { "height", 60 } }), json(nullptr));
    auto const shown = window("bubble");
    EXPECT_TRUE(shown->visible);
    EXPECT_EQ(shown->size, (shell::PhysicalSize { 300, 60 }));
    // The y is 21·s above the anchor whatever the line's height: 400 + 64 - 21 = 443.
    EXPECT_EQ(shown->position, (shell::PhysicalPosition { 224, 443 }));
    ASSERT_EQ(scripts().size(), 2u);
    EXPECT_EQ(scripts()[1],
        "window.zelvoBubble && window.zelvoBubble.reveal(\"Review \\\"the\\\" </script> draft\", "
            + std::to_string(current) + ")");

    // The next line finds the page ready and prepares at once.
    say("Second");
    // Exactly one script more, and without another bubble:ready: the page's readiness outlives the
    // line it was first reported for.
    EXPECT_EQ(scripts().size(), 3u);
    EXPECT_FALSE(bubble_visible()) << "a new line hides the bubble until it is measured";
}

// One measured height and the window it must give. Heights come from the page in its own pixels
// and are multiplied by the scale: the fallback 64 becomes 128 at scale 2.
struct MeasuredCase {
    std::string name;
    double scale;
    shell::PhysicalPosition bird;
    // A height that is missing or not a number counts as 64, even the text "80". Zero becomes one
    // pixel, and more than the work area is cut to its 1040.
    json height;
    shell::PhysicalSize size;
    // The y is the anchor less 21·s, moved so that the bubble stays on the work area. With the
    // bird at 892 it would be 935, but 200 pixels of height allow no more than 1040 - 200 = 840.
    shell::PhysicalPosition position;
};

class MeasuredBubble : public Bubble, public ::testing::WithParamInterface<MeasuredCase> { };

TEST_P(MeasuredBubble, SizedToTheLineAndKeptOnTheWorkArea)
{
    auto const& c = GetParam();
    start();
    set_monitors({ display("A", { 0, 0, 1920, 1040 }, c.scale) });
    put_bird(c.bird, { static_cast<uint32_t>(200 * c.scale), static_cast<uint32_t>(170 * c.scale) });
    show_line("Line", c.height);
    auto const shown = window("bubble");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->visible);
    EXPECT_EQ(shown->size, c.size);
    EXPECT_EQ(shown->position, c.position);
}

// The row at scale 1.5 shows two kinds of conversion. The height 41 · 1.5 = 61.5 loses its
// fraction and gives 61, while the y of 401 + 96 - 31.5 = 465.5 is rounded up to 466.
INSTANTIATE_TEST_SUITE_P(Heights, MeasuredBubble,
    ::testing::Values(MeasuredCase { "no_height_is_64", 1, { 500, 400 }, nullptr, { 300, 64 }, { 624, 443 } },
        MeasuredCase { "no_height_scale2", 2, { 500, 400 }, nullptr, { 600, 128 }, { 748, 486 } },
        MeasuredCase { "zero_is_one_pixel", 1, { 500, 400 }, 0, { 300, 1 }, { 624, 443 } },
        MeasuredCase { "text_is_64", 1, { 500, 400 }, "80", { 300, 64 }, { 624, 443 } },
        MeasuredCase { "taller_than_the_work_area", 1, { 500, 400 }, 5000, { 300, 1040 }, { 624, 0 } },
        MeasuredCase { "at_the_top", 1, { 500, -36 }, 40, { 300, 40 }, { 624, 7 } },
        MeasuredCase { "at_the_bottom", 1, { 500, 892 }, 200, { 300, 200 }, { 624, 840 } },
        MeasuredCase { "fraction_rounds_half_away", 1.5, { 501, 401 }, 41, { 450, 61 }, { 687, 466 } }),
    [](auto const& info) { return info.param.name; });

// An answer counts when its token is an integer equal to the current one. The previous token, the
// number as text, a fraction, a negative number and answers that are no object are all answered
// with null and change nothing.
TEST_F(Bubble, StaleOrMalformedTokensAreIgnored)
{
    start();
    put_bird({ 100, 400 }, { 200, 170 });
    say("Line");
    ASSERT_TRUE(bubble("bubble:ready"));
    auto const current = token();
    for (json arg : { json { { "token", current - 1 }, { "height", 40 } },
             json { { "token", std::to_string(current) }, { "height", 40 } },
             json { { "token", static_cast<double>(current) + 0.5 } }, json { { "token", -1 } },
             json(nullptr), json::array({ current }) })
        ASSERT_EQ(bubble("bubble:measured", arg), json(nullptr)) << arg;
    EXPECT_FALSE(bubble_visible());
    ASSERT_TRUE(bubble("bubble:revealing", { { "token", std::to_string(current) }, { "ms", 0 } }));
    // Longer than the longest hide delay, 123000 ms, so a hide scheduled by mistake would be due
    // by now. The bubble is not visible anyway, so the unchanged token is what gives the answer.
    advance(200000);
    EXPECT_EQ(token(), current) << "a stale reveal scheduled a hide";
}

// The page can be ready before there is anything to say. The flag is kept, so a later line can be
// prepared at once.
TEST_F(Bubble, AReadyPageWithoutALineOnlyMarksItselfReady)
{
    start();
    put_bird({ 100, 400 }, { 200, 170 });
    ASSERT_TRUE(bubble("bubble:ready"));
    EXPECT_TRUE(scripts().empty());
    EXPECT_TRUE(with_shared([](Shared& shared) { return shared.part<BirdState>().bubble_ready; }));
}

// The names include near misses, such as another letter case or a space at the end, and channels
// that belong to other parts. They must match exactly to have an effect.
class UnknownBubbleChannel : public Bubble, public ::testing::WithParamInterface<std::string> { };

TEST_P(UnknownBubbleChannel, IsIgnoredAndAnsweredWithNull)
{
    start();
    put_bird({ 100, 400 }, { 200, 170 });
    say("Line");
    auto const before = token();
    // The second argument would be a valid measured answer, so the channel's name is the one thing
    // that can make it ignored.
    for (json arg : { json(nullptr), json { { "token", before }, { "height", 40 } } })
        EXPECT_EQ(bubble(GetParam(), arg), json(nullptr)) << arg;
    EXPECT_EQ(token(), before);
    EXPECT_TRUE(scripts().empty());
    EXPECT_FALSE(bubble_visible());
}

INSTANTIATE_TEST_SUITE_P(Channels, UnknownBubbleChannel,
    ::testing::Values("bubble:hide", "bubble:Ready", "bubble:ready ", "avatar:ready", "task:add", "", "x"),
    [](auto const& info) {
        // GoogleTest accepts letters, digits and underscores in a case name and needs the names to
        // be unique. The index keeps them apart and gives the empty channel a name too:
        // "bubble:ready " becomes case_2_bubble_ready_.
        std::string name;
        for (char c : info.param)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return "case_" + std::to_string(info.index) + "_" + name;
    });

// The reveal time the page reports and the delay that follows. The time is limited to 120000, 3000
// is added, and the result is at least 6500: 5000 gives 8000, 200000 gives 123000, and 0, -50 and
// text give 6500.
struct RevealCase {
    std::string name;
    json ms;
    int64_t hides_after;
};

class RevealedBubble : public Bubble, public ::testing::WithParamInterface<RevealCase> { };

TEST_P(RevealedBubble, HidesThreeSecondsAfterTheRevealAndNotBefore6500)
{
    auto const& c = GetParam();
    start();
    put_bird({ 100, 400 }, { 200, 170 });
    show_line("Line");
    ASSERT_TRUE(bubble("bubble:revealing", { { "token", token() }, { "ms", c.ms } }));
    // Stops one millisecond short and lets due jobs run, so a hide that came too early would be
    // seen. The last millisecond then makes it due.
    advance(c.hides_after - 1);
    ran_due_jobs();
    EXPECT_TRUE(bubble_visible()) << "hidden early";
    advance(1);
    EXPECT_TRUE(eventually([&] { return !bubble_visible(); }))
        << "not hidden after " << c.hides_after << " ms";
}

INSTANTIATE_TEST_SUITE_P(Delays, RevealedBubble,
    ::testing::Values(RevealCase { "zero", 0, 6500 }, RevealCase { "five_seconds", 5000, 8000 },
        RevealCase { "past_the_longest", 200000, 123000 }, RevealCase { "negative", -50, 6500 },
        RevealCase { "not_a_number", "5000", 6500 }),
    [](auto const& info) { return info.param.name; });

// A hide that is already scheduled is not cancelled by a new line, so when it comes due it must
// notice that its token is no longer current.
TEST_F(Bubble, ANewLineDuringTheRevealKeepsItsBubble)
{
    start();
    put_bird({ 100, 400 }, { 200, 170 });
    show_line("First");
    ASSERT_TRUE(bubble("bubble:revealing", { { "token", token() }, { "ms", 5000 } }));
    advance(1000);
    say("Second");
    // The second line is measured but never reported as revealing, so it has no hide of its own.
    // If the bubble disappears below, the first line's hide did it.
    ASSERT_TRUE(bubble("bubble:measured", { { "token", token() }, { "height", 40 } }));
    ASSERT_TRUE(bubble_visible());
    advance(7000); // the first line's hide is due now
    ran_due_jobs();
    EXPECT_TRUE(bubble_visible()) << "the first line's hide took the second line's bubble";
}

// The phase is sent as plain text. Wrapped in an object it would be read as no phase, as the last
// check in this file shows.
TEST_F(Bubble, ADragHidesTheBubble)
{
    start();
    put_bird({ 100, 400 }, { 200, 170 });
    show_line("Line");
    ASSERT_TRUE(bubble_visible());
    ASSERT_TRUE(avatar("avatar:drag", "start"));
    EXPECT_FALSE(bubble_visible());
}

// These readers take whatever JSON the page sends and fall back without throwing. A token must be
// stored as an integer, so 5.0 is refused although it equals 5.
TEST(PageAnswers, ReadLenientlyAndNeverFail)
{
    EXPECT_EQ(answer_token(json { { "token", 5 } }), 5u);
    EXPECT_EQ(answer_token(json { { "token", 0 } }), 0u);
    EXPECT_FALSE(answer_token(json { { "token", -5 } }));
    EXPECT_FALSE(answer_token(json { { "token", 5.0 } }));
    EXPECT_FALSE(answer_token(json { { "token", "5" } }));
    EXPECT_FALSE(answer_token(json::array({ 5 })));
    EXPECT_EQ(measured_height(json { { "height", 12.5 } }), 12.5);
    EXPECT_EQ(measured_height(json { { "height", nullptr } }), 64);
    EXPECT_EQ(measured_height("tall"), 64);
    EXPECT_EQ(bubble_hide_delay_ms(json { { "ms", 3499.9 } }), 6500);
    // The fraction is dropped before the 3000 is added: 3500.9 becomes 3500 and gives 6500.
    // Rounding would have given 6501.
    EXPECT_EQ(bubble_hide_delay_ms(json { { "ms", 3500.9 } }), 6500);
    EXPECT_EQ(bubble_hide_delay_ms(json { { "ms", 3501.9 } }), 6501);
    EXPECT_EQ(bubble_hide_delay_ms(json { { "ms", 1e300 } }), 123000);
    EXPECT_TRUE(pointer_on_bird(true));
    EXPECT_FALSE(pointer_on_bird("true"));
    EXPECT_EQ(drag_phase(json { { "phase", "start" } }), "");
}

} // namespace
} // namespace zelvo::testing
