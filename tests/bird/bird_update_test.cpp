// The bird's update: the mood word and badge, hidden and paused, the line
// that enters the bubble and speech, the full-screen cover and the lock and
// idle check.

#include "app/window_refresh.hpp"
#include "bird/bird_update.hpp"
#include "bird_fixture.hpp"
#include "system/fullscreen_watch.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// One row of the mood table: the Mood and the presentation setting go in, the state word and the
// two flags must come out. Several rows raise more than one flag, because a row with a single flag
// cannot show which of two wins. Together they fix the order asleep, fetching, deliverables,
// all_done, with idle as what is left when none of them holds.
struct MoodCase {
    std::string name;
    // In a row hidden_until is an offset in milliseconds from the test's start time, while the
    // shared Mood holds an absolute time. The test body converts it.
    Mood mood;
    bool presentation;
    std::string state;
    bool hidden;
    // Paused is wider than hidden. Being covered, presentation mode and a running hide set both,
    // but a locked desktop sets paused alone. Neither flag changes the word: the presentation row
    // is hidden and still says all-done.
    bool paused;
};

class MoodWord : public BirdFixture, public ::testing::WithParamInterface<MoodCase> { };

// The payload is taken straight from avatar_update, without a push to the window, so a failure
// here points at how the JSON is built and not at its delivery.
TEST_P(MoodWord, TheFirstFlagThatHoldsNamesTheMood)
{
    auto const& c = GetParam();
    start();
    auto update = with_shared([&](Shared& shared) {
        // Zero has to stay zero, since it stands for no hide at all. Any other offset is added to
        // the start time, so 60000 becomes bird_start_ms + 60000, which is still ahead of the
        // clock when the update is built.
        auto hidden_until = c.mood.hidden_until;
        shared.part<Mood>() = c.mood;
        shared.part<Mood>().hidden_until = hidden_until ? bird_start_ms + hidden_until : 0;
        shared.store.settings.presentation = c.presentation;
        // A value other than zero shows that count is read from the store and is not a constant.
        shared.store.unseen = 7;
        return avatar_update(shared, json::object());
    });
    // The whole object is compared, so a key too many fails as surely as a missing one. A new base
    // key in avatar_update has to be added here and to the key count of seven further down.
    EXPECT_EQ(update,
        (json { { "size", 112 }, { "intensity", "natural" }, { "colorway", "blue" }, { "state", c.state },
            { "count", 7 }, { "hidden", c.hidden }, { "paused", c.paused } }));
}

// Mood fields in order: hidden_until (ms from now, 0 none), asleep, fetching,
// deliverables, all_done, covered, locked.
INSTANTIATE_TEST_SUITE_P(Flags, MoodWord,
    ::testing::Values(MoodCase { "none_idle", { 0, false, false, false, false, false, false }, false, "idle",
                          false, false },
        MoodCase {
            "all_done", { 0, false, false, false, true, false, false }, false, "all-done", false, false },
        MoodCase { "deliverables_over_all_done", { 0, false, false, true, true, false, false }, false,
            "deliverables", false, false },
        MoodCase { "fetching_over_deliverables", { 0, false, true, true, true, false, false }, false,
            "fetching", false, false },
        MoodCase { "asleep_over_everything", { 0, true, true, true, true, false, false }, false, "asleep",
            false, false },
        MoodCase { "fetching_alone", { 0, false, true, false, false, false, false }, false, "fetching", false,
            false },
        MoodCase {
            "asleep_alone", { 0, true, false, false, false, false, false }, false, "asleep", false, false },
        MoodCase { "deliverables_alone", { 0, false, false, true, false, false, false }, false,
            "deliverables", false, false },
        MoodCase { "locked_pauses_only", { 0, true, false, false, false, false, true }, false, "asleep",
            false, true },
        MoodCase {
            "covered_hides", { 0, false, false, false, false, true, false }, false, "idle", true, true },
        MoodCase { "presentation_hides", { 0, false, false, false, true, false, false }, true, "all-done",
            true, true },
        MoodCase { "hidden_for_a_minute", { 60000, false, false, false, false, false, false }, false, "idle",
            true, true }),
    [](auto const& info) { return info.param.name; });

class BirdUpdate : public BirdFixture { };

// Extra keys are merged over the base ones, so a caller can replace even the mood word. The merge
// lasts for one push: the second update shows the real word again.
TEST_F(BirdUpdate, ExtraKeysComeAfterTheBaseOnesAndReplaceThem)
{
    start();
    with_shared([&](Shared& shared) {
        push_avatar_update(app(), shared, json { { "state", "x" }, { "notify", true } });
        push_avatar_update(app(), shared, json::array({ 1, 2 }));
    });
    auto updates = emitted("zelvo:update");
    // The checks count back from the end because starting the bird may push updates too. Without
    // this guard a short list would make size() - 2 wrap round, as the size is unsigned.
    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(updates[updates.size() - 2]["state"], "x");
    EXPECT_EQ(updates[updates.size() - 2]["notify"], true);
    EXPECT_EQ(updates.back().size(), 7u) << "a value that is not an object adds nothing";
    // The bird was started without tasks, and an empty list counts as all done, so this is the
    // word the mood itself gives.
    EXPECT_EQ(updates.back()["state"], "all-done");
}

// One push with a reminder has three effects: the bubble window is created, the title is spoken,
// and the reminder travels on to the bird's page. The title is also kept in BirdState, from where
// it can be used once the bubble's page is ready.
TEST_F(BirdUpdate, ALineOpensTheBubbleAndIsSpokenWhenSpeechIsOn)
{
    start();
    with_shared([&](Shared& shared) {
        push_avatar_update(
            app(), shared, json { { "reminder", { { "title", "Send the report" }, { "silent", false } } } });
    });
    auto created = entries("create-window", "bubble");
    ASSERT_EQ(created.size(), 1u);
    auto const& options = created[0]["options"];
    EXPECT_EQ(options["title"], "Zelvo reminder");
    EXPECT_EQ(options["transparent"], true);
    // The window is created hidden because its height is not known yet. It appears when the page
    // has measured the line.
    EXPECT_EQ(options["visible"], false);
    EXPECT_EQ(options["focusable"], false);
    EXPECT_EQ(options["contentProtected"], true);
    EXPECT_NE(options["initScript"].get<std::string>().find("zelvoBubble"), std::string::npos);
    EXPECT_TRUE(window("bubble")->ignore_cursor_events);
    EXPECT_EQ(speech(), (std::vector<std::string> { "start:Send the report" }));
    EXPECT_EQ(last_update()->at("reminder")["title"], "Send the report");
    EXPECT_EQ(
        with_shared([](Shared& shared) { return shared.part<BirdState>().bubble_title; }), "Send the report");
}

// One reminder with the speech setting, and what must follow from them. Showing and speaking are
// decided separately: a silent reminder is shown but not spoken.
struct LineCase {
    std::string name;
    json reminder;
    bool speak_setting;
    bool shown;
    // The exact speech calls in order. A line that is shown but not spoken stops whatever is being
    // said, hence "stop", while a title that is no line leaves speech alone, hence the empty list.
    std::vector<std::string> speech;
};

class AnnouncedLine : public BirdFixture, public ::testing::WithParamInterface<LineCase> { };

TEST_P(AnnouncedLine, ShownAndSpokenByItsOwnRules)
{
    auto const& c = GetParam();
    start([&](Store& store) { store.settings.reminders.speak = c.speak_setting; });
    // Clears what start may have caused, so that the list compared below holds the calls of this
    // push alone.
    forget_speech();
    with_shared([&](Shared& shared) {
        push_avatar_update(app(), shared, json { { "reminder", c.reminder } });
    });
    EXPECT_EQ(!entries("create-window", "bubble").empty(), c.shown);
    EXPECT_EQ(speech(), c.speech);
    // last_update may be empty, and the next line dereferences it, so the test has to end here if
    // nothing was pushed.
    ASSERT_TRUE(last_update());
    EXPECT_EQ(last_update()->at("reminder"), c.reminder) << "the page gets the reminder whatever it holds";
}

// The title must be text with something in it besides white space, and that includes Unicode
// spaces such as U+00A0 and U+2003. The blank test does not trim the title itself, so "  Call Ana
// " is spoken with its spaces. Only a boolean true silences: the text "true" does not.
INSTANTIATE_TEST_SUITE_P(Lines, AnnouncedLine,
    ::testing::Values(LineCase { "silent_is_shown_not_spoken", { { "title", "Hello" }, { "silent", true } },
                          true, true, { "stop" } },
        LineCase { "silent_as_text_counts_as_spoken", { { "title", "Hello" }, { "silent", "true" } }, true,
            true, { "start:Hello" } },
        LineCase { "speech_off_stops_speech", { { "title", "Hello" } }, false, true, { "stop" } },
        LineCase { "only_white_space_is_no_line", { { "title", " \u00a0\u2003\t" } }, true, false, {} },
        LineCase { "a_number_is_no_line", { { "title", 5 } }, true, false, {} },
        LineCase {
            "title_used_unchanged", { { "title", "  Call Ana  " } }, true, true, { "start:  Call Ana  " } }),
    [](auto const& info) { return info.param.name; });

// While the bird is locked or hidden, a line is not kept for later: no bubble window is made,
// current speech is stopped, and the bubble is hidden, which shows as a token raised by one.
TEST_F(BirdUpdate, ALineWhileLockedOrHiddenIsDroppedAndSpeechStops)
{
    start();
    // The two lambdas have different types, so both are wrapped in std::function to let one list
    // hold them.
    for (auto hide : { std::function<void(Shared&)>([](Shared& s) { s.part<Mood>().locked = true; }),
             std::function<void(Shared&)>([](Shared& s) { s.store.settings.presentation = true; }) }) {
        forget_speech();
        with_shared([&](Shared& shared) {
            // The token is read before and after within one with_shared call, so the difference of
            // one belongs to this push.
            auto const before = shared.part<BirdState>().bubble_token;
            hide(shared);
            push_avatar_update(app(), shared, json { { "reminder", { { "title", "Hello" } } } });
            EXPECT_EQ(shared.part<BirdState>().bubble_token, before + 1) << "the bubble was not hidden";
            // Both causes are undone at the end of a pass, otherwise the second pass would still
            // be locked and would prove nothing about presentation mode.
            shared.part<Mood>().locked = false;
            shared.store.settings.presentation = false;
        });
        EXPECT_EQ(speech(), (std::vector<std::string> { "stop" }));
        EXPECT_TRUE(entries("create-window", "bubble").empty());
    }
}

// hidden_until is set directly, without the menu, so the second push must find out from the clock
// that the time is over. The end is exclusive: at exactly bird_start_ms + 60000 the bird already
// counts as shown.
TEST_F(BirdUpdate, HiddenForAMinuteThenShownAgainOnceTheTimeHasPassed)
{
    start();
    with_shared([&](Shared& shared) {
        shared.part<Mood>().hidden_until = bird_start_ms + 60000;
        push_avatar_update(app(), shared, json::object());
    });
    EXPECT_EQ(last_update()->at("hidden"), true);
    advance(60000);
    with_shared([&](Shared& shared) { push_avatar_update(app(), shared, json::object()); });
    EXPECT_EQ(last_update()->at("hidden"), false);
}

// Without a bird window both calls must do nothing at all, which is stricter than sending no
// update. The whole log is checked, so a bubble window or a stray window command would fail too.
TEST_F(BirdUpdate, NoBirdWindowNoUpdateNoBubbleNoSpeech)
{
    start();
    ASSERT_TRUE(app().window("avatar")->destroy());
    script.sync();
    // Cleared after the window is destroyed, so that the log holds what the two calls below do and
    // nothing from the setup.
    clear_log();
    forget_speech();
    with_shared([&](Shared& shared) {
        push_avatar_update(app(), shared, json { { "reminder", { { "title", "Hello" } } } });
        apply_bird_visibility(app(), shared);
    });
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(speech().empty());
}

// A change of mood is pushed when it changes the visible word. Here all_done turns true while
// fetching still outranks it, so the word stays "fetching" and refresh_mood sends nothing, yet the
// flag is recorded and shows as soon as fetching ends.
TEST_F(BirdUpdate, AllDoneBehindFetchingPushesNothingUntilFetchingEnds)
{
    // An open task keeps all_done false at the start. With an empty list it would be true already
    // and there would be no change to observe.
    start([](Store& store) {
        Task task;
        task.id = "a";
        task.title = "Open";
        task.group = "tasks";
        store.tasks.push_back(task);
    });
    with_shared([&](Shared& shared) {
        shared.part<Mood>().fetching = true;
        // Setting deleted_at is enough to take the task out of the count of open ones; it stays in
        // the vector.
        shared.store.tasks[0].deleted_at = bird_start_ms;
    });
    clear_log();
    with_shared([&](Shared& shared) { refresh_mood(app(), shared); });
    EXPECT_TRUE(emitted("zelvo:update").empty());
    with_shared([&](Shared& shared) {
        EXPECT_TRUE(shared.part<Mood>().all_done);
        shared.part<Mood>().fetching = false;
        push_avatar_update(app(), shared);
    });
    EXPECT_EQ(last_update()->at("state"), "all-done");
}

// apply_bird_visibility works in both directions from the current settings. It also pushes an
// update, so the page's hidden flag follows the window without a separate call.
TEST_F(BirdUpdate, VisibilityShowsOrHidesTheBirdAndTheHiddenBirdHidesThePanel)
{
    start();
    EXPECT_TRUE(window("avatar")->visible);
    with_shared([&](Shared& shared) { show_panel(app(), shared); });
    ASSERT_TRUE(window("panel")->visible);
    with_shared([&](Shared& shared) {
        shared.store.settings.presentation = true;
        apply_bird_visibility(app(), shared);
    });
    EXPECT_FALSE(window("avatar")->visible);
    EXPECT_FALSE(window("panel")->visible);
    EXPECT_EQ(last_update()->at("hidden"), true);
    with_shared([&](Shared& shared) {
        shared.store.settings.presentation = false;
        apply_bird_visibility(app(), shared);
    });
    EXPECT_TRUE(window("avatar")->visible);
    EXPECT_EQ(last_update()->at("hidden"), false);
}

// Two displays side by side with the bird on the first, so a report can name the bird's display or
// the other one. The displays are set after start, once the bird has been placed at its stored
// position.
class FullscreenCover : public BirdFixture {
protected:
    void SetUp() override
    {
        BirdFixture::SetUp();
        start([](Store& store) { store.settings.avatar_pos = Point { 300, 300 }; });
        set_monitors({ display("ONE", { 0, 0, 1920, 1040 }), display("TWO", { 1920, 0, 1920, 1080 }) });
    }
    // Puts a report into BirdState, lets update_fullscreen_cover work from it, and returns the
    // covered flag it leaves in Mood. The fields are the kind followed by left, top, right and
    // bottom edges, not a width and height: the second display, 1920 wide from x = 1920, ends at
    // 3840.
    bool covered_by(FullscreenReport report)
    {
        return with_shared([&](Shared& shared) {
            shared.part<BirdState>().fullscreen = report;
            update_fullscreen_cover(app(), shared);
            return shared.part<Mood>().covered;
        });
    }
};

// The steps run in sequence on one bird, so they also show that a cover is taken back. Kind 0
// reports no full-screen window, kind 1 one without a known rectangle, and kind 2 one with its
// edges.
TEST_F(FullscreenCover, OnlyAFullScreenWindowOnTheBirdsDisplayCoversIt)
{
    EXPECT_FALSE(covered_by({ 2, 1920, 0, 3840, 1080 })) << "the other display";
    EXPECT_TRUE(window("avatar")->visible);
    EXPECT_TRUE(covered_by({ 2, 0, 0, 1920, 1080 }));
    EXPECT_FALSE(window("avatar")->visible);
    EXPECT_EQ(last_update()->at("hidden"), true);
    EXPECT_FALSE(covered_by({ 0, 0, 0, 0, 0 }));
    EXPECT_TRUE(window("avatar")->visible);
    EXPECT_TRUE(covered_by({ 1, 0, 0, 0, 0 })) << "no rectangle covers every display";
}

// The same report covers the bird in the test above. When the bird's position cannot be read there
// is no display to compare it with, and the answer is to leave the bird uncovered.
TEST_F(FullscreenCover, AnUnreadableBirdWindowIsNotCovered)
{
    script.fail("outer-position", "avatar");
    EXPECT_FALSE(covered_by({ 2, 0, 0, 1920, 1080 }));
}

// The system's watcher over a helper that reports a full-screen window and
// ends: the bird hides, then comes back when the helper is gone.
TEST_F(FullscreenCover, AHelperThatReportsThenEndsHidesTheBirdThenBringsItBack)
{
    auto helper = folder / "fullscreen-watch";
    // The first run reports and ends once the test has seen the bird hidden; a
    // run after that (the watcher starts the helper again) reports nothing.
    std::ofstream(helper) << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
                             "if [ -e ran ]; then exec sleep 600; fi\n"
                             ": > ran\n"
                             "echo 'fullscreen 0 0 1920 1040'\n"
                             "while [ ! -e go ]; do sleep 0.05; done\n";
    // A file written through a stream has no execute permission, and the helper must be run as a
    // program. The stream above is a temporary, so the script is already closed by now.
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    auto hidden = [&] { return with_shared([](Shared& shared) { return shared.part<Mood>().covered; }); };
    // Waits in real time, unlike the tests that move the clock with advance, because the helper is
    // a real process. It asks every 5 ms for up to 30 seconds, then once more for the result.
    auto within = [](auto&& condition) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    };
    {
        // The jthread's destructor asks for a stop and joins, so the checks after this block run
        // when the watcher has returned.
        std::jthread watcher(
            [&](std::stop_token stop) { fullscreen_watch(helper, app(), update_fullscreen_cover, stop); });
        EXPECT_TRUE(within(hidden));
        // Waited for separately, since the covered flag can be set a moment before the window
        // itself is seen to hide.
        EXPECT_TRUE(within([&] { return !window("avatar")->visible; }));
        // Creating this file ends the helper's waiting loop, and with it the helper. The end alone
        // must uncover the bird, as the script prints no further report.
        std::ofstream(folder / "go").flush();
        EXPECT_TRUE(within([&] { return !hidden(); }));
    }
    EXPECT_TRUE(window("avatar")->visible);
    EXPECT_EQ(with_shared([](Shared& shared) { return shared.part<BirdState>().fullscreen.kind; }), 0);
}

// One desktop state and the mood it must give. Ten minutes is inclusive: 599999 ms away leaves the
// bird awake, 600000 puts it to sleep. An unknown idle time counts as being present, and a lock
// puts it to sleep even with an idle time of zero.
struct DeskCase {
    std::string name;
    DeskState desk;
    bool asleep;
    // Paused follows the lock and not the sleep, so a bird that is asleep from idling goes on
    // moving.
    bool paused;
};

class LockAndIdle : public BirdFixture, public ::testing::WithParamInterface<DeskCase> { };

TEST_P(LockAndIdle, AsleepWhenLockedOrAwayForTenMinutes)
{
    auto const& c = GetParam();
    start();
    with_shared([&](Shared& shared) { check_asleep(app(), shared, c.desk); });
    with_shared([&](Shared& shared) {
        EXPECT_EQ(shared.part<Mood>().asleep, c.asleep);
        EXPECT_EQ(shared.part<Mood>().locked, c.desk.locked);
    });
    // The store has no tasks, so a bird that is awake says all-done and not idle.
    EXPECT_EQ(last_update()->at("state"), std::string(c.asleep ? "asleep" : "all-done"));
    EXPECT_EQ(last_update()->at("paused"), c.paused);
}

INSTANTIATE_TEST_SUITE_P(Desk, LockAndIdle,
    ::testing::Values(DeskCase { "active", { false, 1000 }, false, false },
        DeskCase { "idle_just_short", { false, 599999 }, false, false },
        DeskCase { "idle_ten_minutes", { false, 600000 }, true, false },
        DeskCase { "idle_unknown", { false, std::nullopt }, false, false },
        DeskCase { "locked", { true, 0 }, true, true }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo::testing
