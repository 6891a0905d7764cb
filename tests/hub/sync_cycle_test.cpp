// The sync cycle with fake sources on a moved clock: the order answers are
// applied in, the line for each failure, the 30-second wait, the 800 ms of
// fetching, the summary of the last fetch, items done at the source, the
// Deliverables reading, and "Fetch now".

#include "app/window_refresh.hpp"
#include "hub/hub_support.hpp"
#include "hub/hub_threads.hpp"
#include "hub/run_flags.hpp"
#include "hub/sync_cycle.hpp"
#include "store/editing.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr int64_t day = 86'400'000;

// The group decides how the summary counts an item: "suggested" makes it a suggestion as well as a
// new task. parent_id stays unset, so the item is top-level until a test sets one.
SourceItem item(std::string source, std::string source_id, std::string title, std::string group = "tasks")
{
    SourceItem made;
    made.source = std::move(source);
    made.source_id = std::move(source_id);
    made.title = std::move(title);
    made.group = std::move(group);
    return made;
}

// Only the items are filled in. A test that needs items done at the source, or a Deliverables
// reading, sets those fields itself.
FetchOutcome items_outcome(std::vector<SourceItem> items)
{
    FetchOutcome outcome;
    outcome.items = std::move(items);
    return outcome;
}

// Keeps the list's order, so comparing the result also checks the order in which answers were
// applied.
std::vector<std::string> titles(std::vector<Task> const& tasks)
{
    std::vector<std::string> found;
    for (auto const& task : tasks)
        found.push_back(task.title);
    return found;
}

// Most tests add fake sources, script their answers, run one pass with sync_once() and look at the
// store, the failure lines and the bird's updates. Tests that must look inside a running pass call
// run_sync_cycle() on a thread of their own and move the test clock by hand, because a pass waits
// on that clock and would not end otherwise. The helpers below return copies taken under the lock
// that belongs to each value, so they can be called while a cycle runs.
class SyncCycleTest : public HubTest {
protected:
    std::optional<FetchSummary> last_fetch()
    {
        std::lock_guard lock(hub().last_fetch_mutex);
        return hub().last_fetch;
    }
    std::optional<int64_t> last_sync()
    {
        return read_shared<std::optional<int64_t>>([](Shared& s) { return s.store.last_sync; });
    }
    RunFlags sync_flags()
    {
        // The flags have a mutex apart from the shared state's, so they can be read even while a
        // test holds the shared state locked.
        std::lock_guard lock(hub().sync_mutex);
        return hub().sync;
    }
};

TEST_F(SyncCycleTest, AnswersAreAppliedInHubOrderAndEachFailureIsOneLine)
{
    // Added in a different order from the one expected below: Jira before Slack, Deliverables
    // before Outlook. A pass that followed the order of adding would fail both comparisons.
    auto mail = add_source("mail", "Mail read by Claude", false);
    auto deliverables = add_source("deliverables", "Deliverables email");
    auto jira = add_source("jira", "Jira");
    auto outlook = add_source("outlook", "Outlook");
    auto slack = add_source("slack", "Slack");
    slack->fail("Slack could not be reached");
    outlook->answer(items_outcome({ item("outlook", "o-1", "From Outlook") }));
    // An exception out of a fetch ends up as the same kind of line as a returned failure, and the
    // other sources' answers are still applied.
    jira->throw_on_fetch("the tracker broke");
    deliverables->answer(items_outcome({ item("deliverables", "d-1", "From the Deliverables mail") }));

    sync_once();

    EXPECT_EQ(lines(),
        (std::vector<std::string> { "Zelvo: Slack sync failed: Slack could not be reached",
            "Zelvo: Jira sync failed: the tracker broke" }));
    EXPECT_EQ(titles(tasks()), (std::vector<std::string> { "From Outlook", "From the Deliverables mail" }));
    EXPECT_EQ(mail->fetch_calls(), 0) << "switched off";
    ASSERT_TRUE(last_sync());
    EXPECT_GT(*last_sync(), hub_start_ms);
    // The fields are the time, the new tasks and the suggestions among them: two items came in,
    // neither a suggestion. The time is the very one kept as last_sync.
    EXPECT_EQ(last_fetch(), (FetchSummary { *last_sync(), 2, 0 }));
    auto updates = bird_updates();
    // At least two, not exactly two: only the first and the last update are fixed, and others may
    // come between them while answers are applied.
    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(updates.front(), json::object()) << "fetching shown";
    EXPECT_EQ(updates.back(), json::object()) << "fetching over";
    EXPECT_FALSE(mood().fetching);
    EXPECT_FALSE(sync_flags().running);
}

TEST_F(SyncCycleTest, OnlyAFetchThatLostItsSignInSignsItsSourceOut)
{
    auto jira = add_source("jira", "Jira");
    auto outlook = add_source("outlook", "Outlook");
    auto slack = add_source("slack", "Slack");
    // The three sources differ in the kind of failure. Only sign_in_again reaches the source as a
    // lost sign-in, with the failure's own text.
    slack->fail("Slack conversations.list failed: token_revoked", FailureKind::sign_in_again);
    outlook->fail("Outlook is busy", FailureKind::retry_later);
    jira->fail("Jira refused the search", FailureKind::give_up);

    sync_once();

    EXPECT_EQ(slack->lost_sign_ins(),
        std::vector<std::string> { "Slack conversations.list failed: token_revoked" });
    EXPECT_TRUE(outlook->lost_sign_ins().empty());
    EXPECT_TRUE(jira->lost_sign_ins().empty());
    EXPECT_EQ(lines().size(), 3u) << "each failure is still one line";
    // No source answered, so there is no sync time to record.
    EXPECT_FALSE(last_sync());
}

TEST_F(SyncCycleTest, ASlowSourceTimesOutAtThirtySecondsAndItsLateAnswerChangesNothing)
{
    auto slack = add_source("slack", "Slack");
    auto outlook = add_source("outlook", "Outlook");
    // Ten seconds of clock time longer than the cycle waits, so the answer does arrive, but after
    // the source was given up.
    slack->take_ms(40'000);
    slack->answer(items_outcome({ item("slack", "s-late", "Too late") }));
    outlook->answer(items_outcome({ item("outlook", "o-1", "Quick") }));

    std::atomic<bool> done { false };
    std::thread cycle([&] {
        run_sync_cycle(app());
        done = true;
    });
    // Both fetches must have begun before the clock moves, or Slack's 40 seconds would start later
    // than the times below assume.
    ASSERT_TRUE(outlook->wait_fetches_ended(1));
    ASSERT_TRUE(slack->wait_fetch_calls(1));
    // One millisecond short of the limit. Outlook's answer is ready, yet held back because Slack
    // comes before it in hub order.
    test_clock().advance_ms(29'999);
    ASSERT_TRUE(clock_settles());
    EXPECT_TRUE(tasks().empty()) << "answers wait for the sources before them";
    test_clock().advance_ms(1);
    // No further move of the clock is needed: the 800 ms of shown fetching passed long ago within
    // the 30 seconds.
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    cycle.join();
    EXPECT_EQ(titles(tasks()), std::vector<std::string> { "Quick" });
    EXPECT_EQ(lines(), std::vector<std::string> { "Zelvo: Slack sync failed: timed out" });

    // 30,000 + 10,000 reaches the 40,000 ms at which Slack's fetch returns.
    test_clock().advance_ms(10'000);
    ASSERT_TRUE(slack->wait_fetches_ended(1));
    // Real time, not the test clock: something that must not happen cannot be waited for, so a
    // late answer gets a moment to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(titles(tasks()), std::vector<std::string> { "Quick" });
}

TEST_F(SyncCycleTest, AHangingSourceNeverBlocksTheNextCycleAndKeepsOnlyItsOwnThread)
{
    auto slack = add_source("slack", "Slack");
    auto outlook = add_source("outlook", "Outlook");
    sync_once(); // the pool's threads exist from here on
    // From here Slack's fetches do not return, so the next two passes leave one hanging fetch
    // each. Three calls and one ended fetch follow from that.
    slack->hold();
    sync_once();
    sync_once();
    EXPECT_EQ(slack->fetch_calls(), 3);
    EXPECT_EQ(outlook->fetch_calls(), 3);
    EXPECT_EQ(slack->fetches_ended(), 1);

    // Counted while both fetches hang. After the release the count must fall by at least two; it
    // is polled because a thread may end a little after its fetch.
    int const hanging = thread_count();
    slack->release();
    ASSERT_TRUE(slack->wait_fetches_ended(3));
    EXPECT_TRUE(eventually([&] { return thread_count() <= hanging - 2; }))
        << "each hanging fetch held one thread, and only that";
}

TEST_F(SyncCycleTest, APassWithOnlyFailuresChangesNoFetchTimesAndStillShowsFetchingFor800ms)
{
    auto slack = add_source("slack", "Slack");
    slack->fail("Slack could not be reached");
    std::atomic<bool> done { false };
    std::thread cycle([&] {
        run_sync_cycle(app());
        done = true;
    });
    // The failure line shows that the answer has been dealt with. What keeps the cycle from ending
    // now is only the rest of the 800 ms.
    ASSERT_TRUE(eventually([&] { return !lines().empty(); }));
    // 799 ms must leave the mood on and the cycle running; the one millisecond after it completes
    // the 800.
    test_clock().advance_ms(799);
    ASSERT_TRUE(clock_settles(1));
    EXPECT_FALSE(done);
    EXPECT_TRUE(mood().fetching);
    test_clock().advance_ms(1);
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    cycle.join();
    EXPECT_FALSE(mood().fetching);
    EXPECT_FALSE(last_sync());
    EXPECT_FALSE(last_fetch());
}

TEST_F(SyncCycleTest, TheSummaryCountsNewTopLevelTasksAndTheSuggestionsAmongThem)
{
    auto outlook = add_source("outlook", "Outlook");
    with_shared(
        [](Shared& shared) { shared.store.tasks.push_back(source_task("p", "manual", "", "tasks")); });
    // A new item under the existing task p. It is ingested like the others but is not top-level,
    // so the summary leaves it out: three items, two counted, one of them a suggestion.
    auto sub_item = item("outlook", "o-sub", "Sub-item");
    sub_item.parent_id = "p";
    outlook->answer(items_outcome(
        { item("outlook", "o-1", "Task"), item("outlook", "o-2", "Suggestion", "suggested"), sub_item }));
    sync_once();
    EXPECT_EQ(last_fetch(), (FetchSummary { *last_sync(), 2, 1 }));

    // The fake gives the same answer again. The ids are already known, so both counts are 0, while
    // the summary still carries the time of this pass.
    sync_once();
    EXPECT_EQ(last_fetch(), (FetchSummary { *last_sync(), 0, 0 })) << "an answer with nothing new";
}

TEST_F(SyncCycleTest, ItemsDoneAtTheSourceCloseOnlyTheFirstOpenMatch)
{
    auto jira = add_source("jira", "Jira");
    with_shared([](Shared& shared) {
        auto& tasks = shared.store.tasks;
        // The checks at the end go by position, so the order of these pushes matters. J-2 is there
        // twice, with the done one first.
        tasks.push_back(source_task("open", "jira", "J-1"));
        tasks.push_back(source_task("done-first", "jira", "J-2"));
        tasks.back().done = true;
        tasks.back().done_at = 5;
        tasks.push_back(source_task("open-second", "jira", "J-2"));
        tasks.push_back(source_task("trashed", "jira", "J-3"));
        tasks.back().deleted_at = 5;
    });
    FetchOutcome outcome;
    // Spaces around the source name do not prevent a match. J-2 stops at its first task, which is
    // done, J-3 is in the trash, and a blank id matches nothing.
    outcome.done = { { " jira ", "J-1" }, { "jira", "J-2" }, { "jira", "J-3" }, { "jira", " \t" } };
    jira->answer(outcome);
    sync_once();

    auto all = tasks();
    EXPECT_TRUE(all[0].done);
    EXPECT_GE(all[0].done_at.value_or(0), hub_start_ms)
        << "closed now, whether or not the clock has moved yet";
    EXPECT_EQ(all[1].done_at, 5) << "already done: left as it is";
    EXPECT_FALSE(all[2].done) << "only the first match counts";
    EXPECT_FALSE(all[3].done);
}

TEST_F(SyncCycleTest, ANewDeliverablesReadingWaitsForReviewAndTheBirdShowsIt)
{
    auto deliverables = add_source("deliverables", "Deliverables email");
    with_shared([](Shared& shared) { shared.store.settings.sources["outlook"] = true; });
    FetchOutcome outcome;
    outcome.deliverables = DeliverablesReading { "mail-1", "Deliverables", "pm@example.com", hub_start_ms,
        { "Report", "Slides" }, { { "Draft" }, {} } };
    deliverables->answer(outcome);
    sync_once();

    // The reading is kept as a preview with the pending flag set, and the bird's mood shows it.
    auto preview = read_shared<json>([](Shared& s) { return s.store.deliverables_preview; });
    EXPECT_EQ(preview["id"], "mail-1");
    EXPECT_EQ(preview["items"], json({ "Report", "Slides" }));
    EXPECT_TRUE(read_shared<bool>([](Shared& s) { return s.store.deliverables_pending; }));
    EXPECT_TRUE(mood().deliverables);

    clear_records();
    sync_once(); // the same mail again is not a new reading
    EXPECT_EQ(bird_updates(), (std::vector<json> { json::object(), json::object() }))
        << "only the fetching mood comes and goes";
}

TEST_F(SyncCycleTest, SuggestionsLeftAloneForAWeekGoToTheTrashInEveryPass)
{
    auto slack = add_source("slack", "Slack");
    // A pass whose only source fails: the clearing out must not depend on a successful answer.
    slack->fail("down");
    with_shared([](Shared& shared) {
        auto& tasks = shared.store.tasks;
        tasks.push_back(source_task("stale", "mail", "<m@x>", "suggested"));
        // Eight days, one past the week. The task below is just as old and differs in being manual
        // and without a source id, which is why it stays.
        tasks.back().created_at = now_ms() - 8 * day;
        tasks.push_back(source_task("mine", "manual", "", "suggested"));
        tasks.back().source_id.reset();
        tasks.back().created_at = now_ms() - 8 * day;
    });
    sync_once();
    auto all = tasks();
    EXPECT_TRUE(all[0].deleted_at);
    EXPECT_FALSE(all[1].deleted_at) << "the user's own suggestion stays";
}

TEST_F(SyncCycleTest, ASourcesOwnStepRunsAfterEachPassWithoutTheLock)
{
    add_source("slack", "Slack")->answer(items_outcome({ item("slack", "s1", "From the pass") }));
    std::vector<std::size_t> seen;
    // The vector records the number of tasks at each call, so one entry of 1 proves two things:
    // the step ran once, and the pass's item was already stored.
    hub().after_pass.push_back([&](shell::App const& app) {
        // The lock is free: taking it here would hang the pass otherwise.
        seen.push_back(shared_state(app).lock()->store.tasks.size());
    });
    sync_once();
    EXPECT_EQ(seen, std::vector<std::size_t> { 1 }) << "once, after the pass's items are in";
}

TEST_F(SyncCycleTest, FetchNowEmptiesEveryCacheAndShowsFetchingEvenWithNothingDue)
{
    auto slack = add_source("slack", "Slack", false);
    auto outlook = add_source("outlook", "Outlook");
    // With Slack switched off and Outlook not ready, no source is due. The calls to force_fetch
    // below must still reach both, while neither is fetched.
    outlook->set_ready(false);
    int64_t const before = now_ms();
    ASSERT_TRUE(pump_until_done([&] { fetch_now(app()); }));
    EXPECT_EQ(slack->force_fetch_calls(), 1);
    EXPECT_EQ(outlook->force_fetch_calls(), 1);
    EXPECT_EQ(slack->fetch_calls() + outlook->fetch_calls(), 0);
    // Measured on the test clock: even without a fetch, the mood is held for its full time. The
    // two updates below are its start and its end.
    EXPECT_GE(now_ms() - before, fetching_shown_ms);
    EXPECT_EQ(bird_updates(), (std::vector<json> { json::object(), json::object() }));
}

TEST_F(SyncCycleTest, RequestsDuringAPassMakeExactlyOneMorePassAndWaitForIt)
{
    auto slack = add_source("slack", "Slack");
    // Keeps the first pass open until all the requests are in.
    slack->hold();
    std::atomic<int> ended { 0 };
    std::thread cycle([&] {
        run_sync_cycle(app());
        ++ended;
    });
    ASSERT_TRUE(slack->wait_fetch_calls(1));
    std::vector<std::thread> requesters;
    for (int i = 0; i < 3; ++i)
        requesters.emplace_back([&] {
            run_sync_cycle(app());
            ++ended;
        });
    // "Fetch now" joins the same queue as the three plain requests. With the first cycle that
    // makes five calls that have to return.
    requesters.emplace_back([&] {
        fetch_now(app());
        ++ended;
    });
    // The caches are emptied at once, while the pass is still running; only the fetching waits.
    ASSERT_TRUE(eventually([&] { return slack->force_fetch_calls() == 1; }));
    ASSERT_TRUE(eventually([&] { return sync_flags().again; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ended, 0) << "the requesters wait for the running cycle";

    slack->release();
    // Each pass needs the clock to move on for its 800 ms, so it is pushed in small steps until
    // all five calls are back.
    while (ended < 5) {
        test_clock().advance_ms(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cycle.join();
    for (auto& requester : requesters)
        requester.join();
    // The first pass and one more: four requests share that second pass.
    EXPECT_EQ(slack->fetch_calls(), 2);

    sync_once();
    EXPECT_EQ(slack->fetch_calls(), 3) << "a later request starts its own cycle";
}

TEST_F(SyncCycleTest, ASecondRequesterGivesUpAfter120SecondsWhileTheCycleStillRuns)
{
    add_source("slack", "Slack");
    std::atomic<bool> cycle_done { false };
    std::atomic<bool> requester_done { false };
    std::thread cycle;
    std::thread requester;
    {
        // Until this block ends, the test must not use helpers that lock the shared state, such as
        // tasks() or with_shared(): they would wait for the lock held here.
        auto shared = shared_state(app()).lock(); // the cycle stops at its first step
        cycle = std::thread([&] {
            run_sync_cycle(app());
            cycle_done = true;
        });
        // The requester may start only once the cycle is marked as running, or it could become the
        // cycle itself.
        ASSERT_TRUE(eventually([&] { return sync_flags().running; }));
        requester = std::thread([&] {
            run_sync_cycle(app());
            requester_done = true;
        });
        ASSERT_TRUE(eventually([&] { return sync_flags().again; }));
        // 119,000 and then 1,000 more make the 120 seconds. The real pause between them lets a
        // requester that gives up too early be noticed.
        test_clock().advance_ms(119'000);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_FALSE(requester_done);
        test_clock().advance_ms(1'000);
        EXPECT_TRUE(eventually([&] { return requester_done.load(); }));
        EXPECT_FALSE(cycle_done);
    }
    requester.join();
    // With the lock released the cycle goes on, but it still needs clock time before it can end.
    while (!cycle_done) {
        test_clock().advance_ms(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cycle.join();
}

TEST_F(SyncCycleTest, ACycleThatUnwindsClearsItsFlagsAndTheFetchingMood)
{
    add_source("slack", "Slack");
    std::atomic<int> pushes { 0 };
    // Throws on the first push only, the one that shows fetching. The second comes from the
    // clean-up as the exception passes, and has to get through for the bird to hear that fetching
    // is over.
    register_avatar_update(app(), [&](shell::App const&, Shared&, json const&) {
        if (pushes++ == 0)
            throw std::runtime_error("the bird is gone");
    });
    // Called on the test's own thread, so that the exception arrives here.
    EXPECT_THROW(run_sync_cycle(app()), std::runtime_error);
    EXPECT_FALSE(sync_flags().running);
    EXPECT_FALSE(sync_flags().again);
    EXPECT_FALSE(mood().fetching);
    EXPECT_EQ(pushes, 2) << "the reset tells the bird";
    // Were the running flag still set, this call would wait for a cycle that no longer exists.
    sync_once(); // nothing is left stuck
}

TEST_F(SyncCycleTest, TheSyncThreadStartsACycleAtOnceAndThenEvery120SecondsWhileASourceIsDue)
{
    auto slack = add_source("slack", "Slack");
    // Moves the clock until the current cycle is over. How far it goes varies, so the steps below
    // set the clock to fixed times counted from the start.
    auto settle = [&] {
        while (sync_flags().running) {
            test_clock().advance_ms(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    int64_t const started = now_ms();
    // Counted before the thread starts, so that the checks below can tell the loop and its cycle
    // from whatever waited on the clock already.
    int const waiting = clock_waiters();
    // At the end of the test the jthread asks the loop to stop and joins it.
    std::jthread loop([this](std::stop_token stop) { sync_loop(app(), stop); });
    ASSERT_TRUE(slack->wait_fetch_calls(1)) << "at once, on the pool";
    // The thread has taken its beat, and the cycle waits to end until the clock moves.
    ASSERT_TRUE(eventually([&] { return clock_waiters() >= waiting + 2; }));
    settle();
    // 100 ms before the beat, which is counted from the thread's start and not from the end of the
    // first cycle.
    test_clock().set_now_ms(started + 119'900);
    ASSERT_TRUE(clock_settles(waiting + 1));
    EXPECT_EQ(slack->fetch_calls(), 1);
    test_clock().set_now_ms(started + 120'000);
    EXPECT_TRUE(slack->wait_fetch_calls(2)) << "on the thread's beat";
    settle();

    slack->set_ready(false);
    // More than one whole beat, so a tick does come, but it finds no source ready and starts no
    // fetch.
    test_clock().advance_ms(121'000);
    ASSERT_TRUE(clock_settles(waiting + 1)) << "the thread waits for its next beat";
    EXPECT_EQ(slack->fetch_calls(), 2) << "nothing due: the tick does nothing";
}

} // namespace
} // namespace zelvo::testing
