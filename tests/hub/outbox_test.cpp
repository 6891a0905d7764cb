// Changes written back to Slack: one row per to-do holding the latest wish,
// the back-off after failures, refusals for good, a signed-out source, and a
// new wish arriving while the old one is being sent.

#include "hub/hub_support.hpp"
#include "hub/hub_threads.hpp"
#include "hub/outbox.hpp"
#include "hub/run_flags.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::testing {
namespace {

// The columns the tests compare as one value; source_id is kept beside it by rows().
struct Row {
    std::string action;
    int64_t attempts;
    // In milliseconds of the test clock; a flush leaves the row alone until then.
    int64_t next_at;
    std::optional<std::string> last_error;
    // The time of the first wish, kept when a later wish replaces the action.
    int64_t created_at;

    bool operator==(Row const&) const = default;
};

// Lets gtest show a differing row as text.
void PrintTo(Row const& row, std::ostream* out)
{
    *out << row.action << " attempts " << row.attempts << " next " << row.next_at << " error "
         << row.last_error.value_or("(none)") << " created " << row.created_at;
}

// Gives each test a store with one fake Slack connector and five tasks, and lets it decide when a
// flush runs. Tests queue wishes with enqueue, send them with flush and look at the table through
// rows().
class OutboxTest : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        slack = add_source("slack", "Slack");
        slack->take_changes();
        // Makes ids that begin with "reply:" ones whose changes the connector does not take, which
        // is what the "thread" task is for.
        slack->refuse_changes_of("reply:");
        with_shared([](Shared& shared) {
            auto& tasks = shared.store.tasks;
            tasks.push_back(source_task("todo", "slack", "T1"));
            tasks.push_back(source_task("thread", "slack", "reply:C1"));
            tasks.push_back(source_task("no-id", "slack", ""));
            // Leaves the task with no source id at all, which is not the same as an empty one.
            tasks.back().source_id.reset();
            tasks.push_back(source_task("mail", "mail", "<m@x>"));
            tasks.push_back(source_task("todo-2", "slack", "T2"));
        });
    }

    // Queues the wish while the flags say a flush runs, so that the flush the
    // enqueue asks for only marks another pass, which is then let go: the
    // test's own `flush` is the only one that runs.
    void enqueue(std::string const& task_id, OutboxAction action, bool asks_for_flush = true)
    {
        set_flags({ true, false });
        with_shared([&](Shared& shared) { enqueue_outbox_action(app(), shared.store, task_id, action); });
        if (asks_for_flush) {
            // The request may arrive from another thread, so it is waited for. It has to be in
            // before the flags are cleared below, or it would start a flush of its own.
            EXPECT_TRUE(eventually([&] { return flags().again; })) << "a flush was asked for";
        }
        if (!asks_for_flush) {
            // Nothing signals that a flush was not asked for, so a stray request gets 50 ms to
            // show up.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(flags().again) << "no flush was asked for";
        }
        // If the flags still said running, the test's own flush would return at once and send
        // nothing.
        set_flags({});
    }

    RunFlags flags()
    {
        // The flags change on other threads during a flush, so they are copied out under the
        // mutex.
        std::lock_guard lock(hub().outbox_mutex);
        return hub().outbox;
    }
    void set_flags(RunFlags value)
    {
        std::lock_guard lock(hub().outbox_mutex);
        hub().outbox = value;
    }

    void flush() { flush_outbox(app()); }

    std::vector<std::pair<std::string, Row>> rows()
    {
        return read_shared<std::vector<std::pair<std::string, Row>>>([](Shared& shared) {
            std::vector<std::pair<std::string, Row>> found;
            // Ordered by id, so rows come back in the order they were queued. The column numbers
            // used below follow this SELECT.
            auto statement
                = shared.store.connection.prepare("SELECT source_id, action, attempts, next_at, last_error, "
                                                  "created_at FROM outbox ORDER BY id");
            EXPECT_TRUE(statement);
            while (true) {
                auto row = statement->step();
                // Ends the loop on an error as well as after the last row.
                if (!row || !*row)
                    break;
                std::optional<std::string> error;
                // A NULL last_error becomes no value, so it stays different from an empty text.
                if (statement->column_type(4) == ColumnType::Text)
                    error = std::string(statement->column_text(4));
                found.push_back({ std::string(statement->column_text(0)),
                    Row { std::string(statement->column_text(1)), statement->column_int64(2),
                        statement->column_int64(3), error, statement->column_int64(5) } });
            }
            return found;
        });
    }

    std::shared_ptr<FakeConnector> slack;
};

TEST_F(OutboxTest, OnlyItemsTheirSourceTakesChangesOfQueueAChangeAndTheLastWishWins)
{
    // One has an id the connector refuses, one has no source id, one belongs to another source,
    // and one is not a task at all.
    for (auto const* id : { "thread", "no-id", "mail", "missing" })
        enqueue(id, OutboxAction::complete, false);
    EXPECT_TRUE(rows().empty());

    int64_t const first = now_ms();
    enqueue("todo", OutboxAction::complete);
    test_clock().advance_ms(5);
    enqueue("todo", OutboxAction::reopen);
    auto found = rows();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, "T1");
    // The second wish, 5 ms later, replaced the action and moved the due time to first + 5, but
    // kept the creation time.
    EXPECT_EQ(found[0].second, (Row { "reopen", 0, first + 5, std::nullopt, first }));

    flush();
    // Reopening reaches the source as pending, and the replaced wish to complete is not sent at
    // all.
    EXPECT_EQ(slack->changes(), (std::vector<AppliedChange> { { "T1", ChangeStatus::pending } }));
    EXPECT_TRUE(rows().empty());
}

TEST_F(OutboxTest, FailuresBackOffFromOneMinuteToSixHoursAndANewWishResetsThem)
{
    slack->take_changes([](std::string const&, ChangeStatus) -> std::expected<void, ChangeError> {
        return std::unexpected(
            ChangeError { "Slack could not be reached", std::nullopt, FailureKind::retry_later });
    });
    enqueue("todo", OutboxAction::complete);
    int64_t const created = now_ms();
    // One, five and thirty minutes, two hours, then six hours twice: the sixth failure shows that
    // the wait no longer grows.
    std::vector<int64_t> const waits { 60'000, 300'000, 1'800'000, 7'200'000, 21'600'000, 21'600'000 };
    for (std::size_t attempt = 0; attempt < waits.size(); ++attempt) {
        SCOPED_TRACE(attempt);
        flush();
        // The clock moves just when the test moves it, so now_ms() is still the time of the
        // failure from which the wait counts.
        Row const expected { "complete", static_cast<int64_t>(attempt + 1), now_ms() + waits[attempt],
            "Slack could not be reached", created };
        EXPECT_EQ(rows().at(0).second, expected);
        // One millisecond short of due, a flush must change nothing; the last millisecond then
        // makes the row due exactly at next_at.
        test_clock().advance_ms(waits[attempt] - 1);
        flush();
        EXPECT_EQ(rows().at(0).second, expected) << "not due yet";
        test_clock().advance_ms(1);
    }
    // Six sends in all, so the early flushes did not reach the connector.
    EXPECT_EQ(slack->changes().size(), waits.size());

    // Even the same action counts as a new wish: attempts, due time and error start over.
    enqueue("todo", OutboxAction::complete);
    EXPECT_EQ(rows().at(0).second, (Row { "complete", 0, now_ms(), std::nullopt, created }));
}

TEST_F(OutboxTest, ARefusalForGoodDropsTheRowALostSignInIsToldToTheSourceAndTheRestRetries)
{
    struct Case {
        char const* name;
        FailureKind kind;
        bool dropped;
        std::vector<std::string> lost;
    };
    for (auto const& c : std::vector<Case> { { "give_up", FailureKind::give_up, true, {} },
             { "retry_later", FailureKind::retry_later, false, {} },
             { "sign_in_again", FailureKind::sign_in_again, false, { "Slack said no" } } }) {
        SCOPED_TRACE(c.name);
        // The printed lines and lost sign-ins add up over a test, so each case starts from empty
        // ones.
        clear_records();
        slack->clear_lost_sign_ins();
        // Copied, as the connector keeps the callback after this round's case is out of scope.
        auto const kind = c.kind;
        slack->take_changes([kind](std::string const&, ChangeStatus) -> std::expected<void, ChangeError> {
            return std::unexpected(ChangeError { "Slack said no", "todo_not_found", kind });
        });
        // A case that retries leaves its row behind, and the next case has to start without it.
        with_shared([](Shared& shared) { ASSERT_TRUE(shared.store.connection.exec("DELETE FROM outbox")); });
        enqueue("todo", OutboxAction::complete);
        flush();
        EXPECT_EQ(rows().empty(), c.dropped);
        // The line carries the error code, while the source is told of a lost sign-in with the
        // message.
        std::vector<std::string> const expected_lines {
            "Zelvo: Slack refused a change for good (todo_not_found); "
            "dropped"
        };
        EXPECT_EQ(lines(), c.dropped ? expected_lines : std::vector<std::string> {});
        EXPECT_EQ(slack->lost_sign_ins(), c.lost);
    }
}

TEST_F(OutboxTest, WhileSignedOutRowsWaitUntouchedAndGoAfterTheNextSignIn)
{
    slack->set_ready(false);
    enqueue("todo", OutboxAction::complete);
    enqueue("todo-2", OutboxAction::reopen);
    // An hour passes, yet the flush counts no attempt: being signed out is not a failure that
    // backs off.
    test_clock().advance_ms(3'600'000);
    flush();
    auto waiting = rows();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].second.attempts, 0);
    EXPECT_TRUE(slack->changes().empty());
    EXPECT_EQ(panel_emits(), 0);

    slack->set_ready(true);
    flush();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(slack->changes(),
        (std::vector<AppliedChange> { { "T1", ChangeStatus::completed }, { "T2", ChangeStatus::pending } }));
    // Two rows went out, but the panel is told once for the whole flush.
    EXPECT_EQ(panel_emits(), 1) << "the panel's list of waiting changes follows";
}

TEST_F(OutboxTest, AWishMadeWhileTheOldOneIsSentWins)
{
    std::atomic<int> calls { 0 };
    slack->take_changes([&](std::string const&, ChangeStatus) -> std::expected<void, ChangeError> {
        // Just the first send is interrupted. It queues the new wish directly, since the fixture's
        // enqueue would overwrite the flags of the flush now running.
        if (calls++ == 0) {
            // The user reopens the to-do while Slack is being told it is done.
            with_shared([&](Shared& shared) {
                enqueue_outbox_action(app(), shared.store, "todo", OutboxAction::reopen);
            });
            return std::unexpected(ChangeError { "too slow", std::nullopt, FailureKind::retry_later });
        }
        return {};
    });
    enqueue("todo", OutboxAction::complete);
    flush();
    // The second send may come from a flush on another thread, so the test waits for it and then
    // for the run to end before it reads the table.
    EXPECT_TRUE(eventually([&] { return slack->changes().size() == 2; }));
    EXPECT_TRUE(eventually([&] { return !flags().running; }));
    EXPECT_EQ(slack->changes(),
        (std::vector<AppliedChange> { { "T1", ChangeStatus::completed }, { "T1", ChangeStatus::pending } }));
    EXPECT_TRUE(rows().empty()) << "the stale failure neither kept nor delayed the new wish";
}

TEST_F(OutboxTest, AFlushAskedForDuringAFlushMakesExactlyOneMorePass)
{
    enqueue("todo", OutboxAction::complete);
    // Two gates: the connector reports that a send has begun, then holds it until the test lets
    // go, so the calls below surely fall inside a running flush.
    std::atomic<bool> inside { false };
    std::atomic<bool> go_on { false };
    slack->take_changes([&](std::string const&, ChangeStatus) -> std::expected<void, ChangeError> {
        inside = true;
        while (!go_on)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {};
    });
    std::thread first([&] { flush(); });
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    for (int i = 0; i < 3; ++i)
        flush(); // each returns at once
    // Three requests leave one mark, which is why a single extra pass follows.
    EXPECT_TRUE(flags().running && flags().again);
    with_shared([](Shared& shared) {
        // Inserted by hand, because enqueue would reset the flags under test. With next_at 0 the
        // row is due at once.
        ASSERT_TRUE(
            shared.store.connection.exec("INSERT INTO outbox (source, source_id, action, attempts, "
                                         "next_at, created_at) VALUES ('slack', 'T2', 'reopen', 0, 0, 0)"));
    });
    go_on = true;
    // The extra pass runs inside the same flush call, so after the join both sends are done.
    first.join();
    EXPECT_EQ(slack->changes(),
        (std::vector<AppliedChange> { { "T1", ChangeStatus::completed }, { "T2", ChangeStatus::pending } }))
        << "one more pass sent the row that came meanwhile";
    EXPECT_FALSE(flags().running || flags().again);
}

TEST_F(OutboxTest, ALongErrorIsKeptAsItsFirst300Characters)
{
    std::string message;
    for (int i = 0; i < 1000; ++i)
        message += "\xC3\xA9"; // two bytes, one character
    slack->take_changes([&](std::string const&, ChangeStatus) -> std::expected<void, ChangeError> {
        return std::unexpected(ChangeError { message, std::nullopt, FailureKind::retry_later });
    });
    enqueue("todo", OutboxAction::complete);
    flush();
    // 300 characters of two bytes each are 600 bytes; a cut at 300 bytes would keep just 150 of
    // them.
    EXPECT_EQ(rows().at(0).second.last_error, message.substr(0, 600));
}

TEST_F(OutboxTest, TheOutboxThreadFlushesEveryMinute)
{
    enqueue("todo", OutboxAction::complete);
    // Other threads may already wait on the clock, so the loop is recognised by the count going
    // up.
    int const waiting = clock_waiters();
    // The jthread asks the loop to stop and joins it when the test ends.
    std::jthread loop([this](std::stop_token stop) { outbox_loop(app(), stop); });
    // The minute counts from when the loop begins to wait, however late its thread starts.
    ASSERT_TRUE(eventually([&] { return clock_waiters() > waiting; }));
    test_clock().advance_ms(59'999);
    // Waits until the loop is back at the clock, so that an empty list means nothing was sent and
    // not that it was read too early.
    ASSERT_TRUE(clock_settles(waiting + 1));
    EXPECT_TRUE(slack->changes().empty());
    test_clock().advance_ms(1);
    EXPECT_TRUE(eventually([&] { return !slack->changes().empty(); }));
}

TEST(OutboxRow, AColumnOfAnotherTypeMakesTheRowUnreadable)
{
    auto database = Database::open(":memory:", OpenMode::ReadWriteCreate);
    ASSERT_TRUE(database);
    // Constants in the order that read_outbox_row expects, so no table is needed.
    auto statement = database->prepare("SELECT 7, 'slack', 'T1', 'complete', 2");
    ASSERT_TRUE(statement && statement->step());
    EXPECT_EQ(read_outbox_row(*statement), (OutboxItem { 7, "slack", "T1", "complete", 2 }));
    // The quotes make the last column text in SQLite; it is not turned into the number 2, and the
    // row counts as unreadable.
    auto odd = database->prepare("SELECT 7, 'slack', 'T1', 'complete', '2'");
    ASSERT_TRUE(odd && odd->step());
    EXPECT_FALSE(read_outbox_row(*odd));
}

} // namespace
} // namespace zelvo::testing
