// The reader's queue, batches, verdicts and passes over a store of the test's
// own and a fake tool, on a clock the test moves.

#include "reader/judge.hpp"
#include "reader/prompt.hpp"
#include "reader/reader_queue.hpp"
#include "reader/reader_queue_state.hpp"
#include "reader/verdicts.hpp"
#include "reader_fixture.hpp"
#include "store/ledger.hpp"
#include "store/rules.hpp"
#include "store/usage.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

json verdict(std::string id, bool is_task, double confidence, json extra = json::object())
{
    json made = { { "id", std::move(id) }, { "is_task", is_task }, { "confidence", confidence },
        { "title", "Send the report" }, { "due", "" }, { "kind", "request" }, { "done_signal", false },
        { "reason", "" } };
    made.update(extra);
    return made;
}

// A vector, not a json: clang reads `json { one }` as a copy of `one`, GCC as an array of it.
json answer(std::vector<json> items)
{
    return { { "type", "result" }, { "subtype", "success" }, { "is_error", false },
        { "structured_output", { { "items", json(std::move(items)) } } },
        { "usage", { { "input_tokens", 100 }, { "output_tokens", 20 } } } };
}

std::optional<std::string> verdict_of(Store& store, std::string const& source, std::string const& id)
{
    auto entry = find_ledger_entry(store.connection, source, id);
    return entry ? std::optional<std::string>(entry->verdict) : std::nullopt;
}

int64_t filtered_rows(Store& store, std::string const& reason)
{
    auto statement = store.connection.prepare("SELECT count(*) FROM filtered WHERE reason = ?");
    EXPECT_TRUE(statement && statement->bind_all(std::string_view(reason)));
    auto row = statement->step();
    return row && *row ? statement->column_int64(0) : -1;
}

TEST(SenderRoles, FollowFolderAuthenticationAndAddress)
{
    ReaderFixture f;
    auto role = [&](json message) { return sender_role_of(*f.reader, message); };
    EXPECT_EQ(role({ { "folder", "sent" }, { "from", "x@else.example" } }), "me");
    EXPECT_EQ(role({ { "from", "pm@acme.example" } }), "external"); // no authOk
    EXPECT_EQ(role({ { "from", "pm@acme.example" }, { "authOk", true } }), "PM");
    EXPECT_EQ(role({ { "from", "dev@acme.example" }, { "authOk", true } }), "colleague");
    EXPECT_EQ(role({ { "from", "client@else.example" }, { "authOk", true } }), "external");
    ReaderFixture no_domain({}, "");
    EXPECT_EQ(sender_role_of(*no_domain.reader, { { "from", "dev@acme.example" }, { "authOk", true } }),
        "external");
}

TEST(MailQueue, QueuesNewMailOnceAndHoldsBackRulesMachinesAndKnownMail)
{
    ReaderFixture f;
    ASSERT_TRUE(add_rule(f.store.connection, "ignore-sender", "noisy@else.example", "ignore noisy"));
    upsert_ledger_entry(f.store.connection, "mail", "known", std::nullopt, "task", std::nullopt, "", false);
    std::vector<json> const mails = { mail("a", "Dev@Acme.Example"), mail("known", "pm@acme.example"),
        mail("noisy", "noisy@else.example"),
        mail("bot", "alerts@else.example", { { "autoSubmitted", "auto-generated" } }),
        mail("sent", "noisy@else.example", { { "folder", "sent" } }), json("not an object"),
        mail("", "x@y.z") };
    EXPECT_TRUE(queue_mails_for_reader(f.store, *f.reader, mails, false));
    EXPECT_FALSE(queue_mails_for_reader(f.store, *f.reader, mails, false)); // nothing new
    auto keys = f.queue([](ReaderQueue& q) {
        std::vector<std::string> keys;
        for (auto const& item : q.waiting)
            keys.push_back(item.key + "/" + item.sender_role);
        return keys;
    });
    EXPECT_EQ(keys, (std::vector<std::string> { "a/colleague", "sent/me" }));
    EXPECT_EQ(verdict_of(f.store, "mail", "noisy"), "dropped");
    EXPECT_EQ(filtered_rows(f.store, "Rule: ignore noisy"), 1);
    EXPECT_TRUE(
        f.queue([](ReaderQueue& q) { return q.waiting.front().message["from"] == "dev@acme.example"; }));
}

TEST(MailQueue, TheOutsideAndSenderLimitsFilterWithTheirReasons)
{
    ReaderFixture f;
    for (int i = 0; i < 19; ++i)
        upsert_ledger_entry(f.store.connection, "mail", "old" + std::to_string(i), std::nullopt, "not-task",
            std::nullopt, "c@x.example", true);
    std::vector<json> const mails
        = { mail("one", "c@x.example"), mail("two", "c@x.example"), mail("pm", "pm@acme.example") };
    EXPECT_TRUE(queue_mails_for_reader(f.store, *f.reader, mails, false));
    EXPECT_EQ(verdict_of(f.store, "mail", "two"), "dropped");
    EXPECT_EQ(filtered_rows(f.store, "More than 20 mails from this sender today"), 1);
    EXPECT_EQ(f.queue([](ReaderQueue& q) { return q.waiting.size(); }), 2u);
}

TEST(MailQueue, SecretsAreHiddenAndTheTextCutBeforeTheToolSeesIt)
{
    ReaderFixture f;
    std::string body
        = "-rf --tools \"x\"\nThe password: Hunter2Secret!\n" + std::string(1'000'000, 'b') + '\0';
    queue_mails_for_reader(f.store, *f.reader,
        { mail("m", "dev@acme.example", { { "body", body }, { "subject", std::string(500, 's') } }) }, false);
    auto item = f.queue([](ReaderQueue& q) { return q.waiting.front(); });
    EXPECT_EQ(item.text.find("Hunter2Secret"), std::string::npos);
    EXPECT_LE(item.text.size(), 1600u);
    EXPECT_EQ(item.subject.size(), 300u);
}

TEST(MailQueue, MailSinceStaysTenMinutesBehindAndNeverPassesAWaitingMail)
{
    ReaderFixture f;
    f.store.mail_since = 0;
    queue_mails_for_reader(f.store, *f.reader,
        { mail("new", "dev@acme.example", { { "receivedAt", "2024-03-07T12:00:00Z" } }) }, false);
    EXPECT_EQ(f.store.mail_since, 1'709'812'800'000 - 600'000);
    ReaderFixture g;
    g.store.mail_since = 0;
    queue_mails_for_reader(g.store, *g.reader,
        { mail("early", "dev@acme.example", { { "receivedAt", "2024-03-07T11:30:00Z" } }),
            mail("late", "dev@acme.example", { { "receivedAt", "2024-03-07T12:00:00Z" } }) },
        true);
    EXPECT_EQ(g.store.mail_since, 1'709'811'000'000 - 600'000);
}

TEST(SlackQueue, QueuesEachTextOnceWithoutMentionsAndSecrets)
{
    ReaderFixture f;
    std::string const text
        = "<@U123ABC> please  review\nthe deploy for @robin.k token xoxb-1234567890-abcdefghijkl "
        + std::string(3000, 'w');
    std::vector<SlackReaderText> const texts = { { "T1", text, "T1:0123456789ab" } };
    EXPECT_TRUE(queue_slack_for_reader(f.store, *f.reader, texts));
    EXPECT_FALSE(queue_slack_for_reader(f.store, *f.reader, texts));
    auto item = f.queue([](ReaderQueue& q) { return q.waiting.front(); });
    EXPECT_EQ(item.key, "slack-title:T1:0123456789ab");
    EXPECT_TRUE(item.text.starts_with("please review the deploy for token")) << item.text;
    EXPECT_EQ(item.text.find("xoxb-1234567890"), std::string::npos);
    EXPECT_EQ(item.slack_part->full_text, text);
    EXPECT_EQ(batch_class(item), "slack");
    f.store.settings.sources["mail"] = false;
    EXPECT_FALSE(queue_slack_for_reader(f.store, *f.reader, { { "T2", text, "T2:0123456789ab" } }));
}

// One verdict on one queued mail: where the task goes and with which reason.
struct GroupCase {
    std::string name;
    json mail;
    json verdict;
    std::optional<std::string> group; // none: no task
    std::optional<std::string> reason;
    std::string title = "Send the report";
};

class VerdictGroups : public ::testing::TestWithParam<GroupCase> { };

TEST_P(VerdictGroups, FollowRoleConfidenceAndKind)
{
    ReaderFixture f;
    ASSERT_TRUE(add_rule(f.store.connection, "route-sender", "boss@else.example|weekly", "route boss"));
    ASSERT_TRUE(add_rule(f.store.connection, "route-sender", "odd@else.example|nowhere", "odd"));
    queue_mails_for_reader(f.store, *f.reader, { GetParam().mail }, false);
    auto item = f.queue([](ReaderQueue& q) { return q.waiting.front(); });
    BatchLists lists;
    verdicts_to_items({ { item, GetParam().verdict } }, lists, f.store);
    if (!GetParam().group) {
        EXPECT_TRUE(lists.ingest.empty());
        ASSERT_EQ(lists.rows.size(), 1u);
        EXPECT_EQ(lists.rows[0].verdict, "not-task");
        return;
    }
    ASSERT_EQ(lists.ingest.size(), 1u);
    EXPECT_EQ(lists.ingest[0].group, GetParam().group);
    EXPECT_EQ(lists.ingest[0].reason, GetParam().reason);
    EXPECT_EQ(lists.ingest[0].title, GetParam().title);
    EXPECT_EQ(lists.rows[0].verdict, "task");
}

INSTANTIATE_TEST_SUITE_P(Verdicts, VerdictGroups,
    ::testing::Values(
        GroupCase { "SureExternalBackendIsATask", mail("m", "c@else.example"),
            verdict("m1", true, 0.9, { { "kind", "backend_request" } }), "tasks", std::nullopt },
        GroupCase { "UnsureExternalBackendIsSuggested", mail("m", "c@else.example"),
            verdict("m1", true, 0.7, { { "kind", "backend_request" } }), "suggested",
            "Claude is not sure this is for you" },
        GroupCase { "ColleagueRequestIsSuggested", mail("m", "dev@acme.example"), verdict("m1", true, 0.95),
            "suggested", "Claude found a request in this mail" },
        GroupCase { "ExactlyEightTenthsIsSure", mail("m", "pm@acme.example"), verdict("m1", true, 0.8),
            "tasks", std::nullopt },
        GroupCase { "UnsurePmIsSuggested", mail("m", "pm@acme.example"),
            verdict("m1", true, 0.79, { { "reason", "  maybe   not " } }), "suggested", "maybe not" },
        GroupCase { "SentMailIsAPromise", mail("m", "me@acme.example", { { "folder", "sent" } }),
            verdict("m1", true, 1, { { "reason", "ignored" } }), "suggested",
            "You promised this in a mail you sent" },
        GroupCase { "RouteRuleWins", mail("m", "boss@else.example"), verdict("m1", true, 0.1), "weekly",
            std::nullopt },
        GroupCase { "UnknownRouteGroupLeavesTheBuiltInDecision", mail("m", "odd@else.example"),
            verdict("m1", true, 0.9), "suggested", "Claude found a request in this mail" },
        GroupCase { "RouteNeedsAuthentication", mail("m", "boss@else.example", { { "authOk", false } }),
            verdict("m1", true, 0.9), "suggested", "Claude found a request in this mail" },
        GroupCase { "DueDateSuffix", mail("m", "pm@acme.example"),
            verdict("m1", true, 0.9, { { "due", "2025-03-05" } }), "tasks", std::nullopt,
            "Send the report (due Wed 5 Mar)" },
        GroupCase { "LooseDueDateAddsNothing", mail("m", "pm@acme.example"),
            verdict("m1", true, 0.9, { { "due", "2025-3-5" } }), "tasks", std::nullopt },
        GroupCase { "NoTitleNoSubject", mail("m", "pm@acme.example", { { "subject", " " } }),
            verdict("m1", true, 0.9, { { "title", 7 } }), "tasks", std::nullopt, "Mail to check" },
        GroupCase { "TextConfidenceIsNotSure", mail("m", "pm@acme.example"),
            verdict("m1", true, 0, { { "confidence", "0.9" } }), "suggested",
            "Claude is not sure this is for you" },
        GroupCase { "NotATask", mail("m", "dev@acme.example"), verdict("m1", false, 0.9), std::nullopt,
            std::nullopt }),
    [](auto const& info) { return info.param.name; });

TEST(Verdicts, OneConversationInOneBatchBecomesOneTask)
{
    ReaderFixture f;
    queue_mails_for_reader(f.store, *f.reader,
        { mail("a", "pm@acme.example", { { "conversation", "c1" } }),
            mail("b", "pm@acme.example", { { "conversation", "c1" } }) },
        false);
    auto items = f.queue([](ReaderQueue& q) { return q.waiting; });
    BatchLists lists;
    verdicts_to_items(
        { { items[0], verdict("m1", true, 0.9) }, { items[1], verdict("m2", true, 0.9) } }, lists, f.store);
    ASSERT_EQ(lists.ingest.size(), 2u);
    EXPECT_EQ(lists.ingest[1].source_id, "a");
    EXPECT_TRUE(lists.ingest[1].promote);
    EXPECT_FALSE(lists.ingest[0].promote);
}

TEST(Verdicts, AFailedSaveHandsTasksBackButWritesNotTasks)
{
    ReaderFixture f;
    queue_mails_for_reader(
        f.store, *f.reader, { mail("a", "pm@acme.example"), mail("b", "pm@acme.example") }, false);
    auto items = f.queue([](ReaderQueue& q) { return q.waiting; });
    BatchLists lists;
    verdicts_to_items(
        { { items[0], verdict("m1", true, 0.9) }, { items[1], verdict("m2", false, 0.9) } }, lists, f.store);
    f.store.last_save_ok = false;
    std::vector<ReaderItem> back;
    record_verdicts(lists.rows, back, f.store);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].key, "a");
    EXPECT_FALSE(verdict_of(f.store, "mail", "a"));
    EXPECT_EQ(verdict_of(f.store, "mail", "b"), "not-task");
    EXPECT_EQ(filtered_rows(f.store, "Claude: not a task (from a PM, so listed here to check)"), 1);
}

// Judging whole batches through a fake tool.
class Judging : public ::testing::Test {
protected:
    std::vector<ReaderItem> queue_and_take(std::vector<json> const& mails)
    {
        queue_mails_for_reader(f.store, *f.reader, mails, false);
        return f.queue([](ReaderQueue& q) {
            auto batch = q.waiting;
            q.waiting.clear();
            for (auto const& item : batch)
                q.in_flight.emplace(item.key, item);
            return batch;
        });
    }

    ReaderFixture f;
};

TEST_F(Judging, VerdictsBecomeTasksLedgerRowsAndARunRecord)
{
    f.judging_tool(
        answer({ verdict("m1", true, 0.9), verdict("m2", false, 0.9), verdict("m1", false, 0.1) }));
    auto batch = queue_and_take({ mail("a", "pm@acme.example"), mail("b", "dev@acme.example") });
    EXPECT_TRUE(ask_claude(*f.reader, batch));
    ASSERT_EQ(f.ingested.size(), 1u);
    EXPECT_EQ(f.ingested[0].source_id, "a");
    EXPECT_EQ(f.ingested[0].group, "tasks");
    EXPECT_EQ(verdict_of(f.store, "mail", "b"), "not-task");
    EXPECT_EQ(usage_summary(f.store.connection).today.items, 2);
    EXPECT_TRUE(
        f.queue([](ReaderQueue& q) { return q.in_flight.empty() && q.waiting.empty() && !q.last_error; }));
    // The batch reached the tool on its input, with the fixed arguments around the instructions.
    auto const input = json::parse(f.file("input.json"));
    EXPECT_EQ(input["items"].size(), 2u);
    auto const args = f.file("args.bin");
    EXPECT_TRUE(args.starts_with(std::string("-p\0--safe-mode\0--tools\0\0--strict-mcp-config\0", 44)));
    EXPECT_NE(args.find(answer_schema_text()), std::string::npos);
}

TEST_F(Judging, AMissingToolPausesTenMinutesAndDefersEveryItem)
{
    auto batch = queue_and_take({ mail("a", "pm@acme.example") });
    EXPECT_FALSE(ask_claude(*f.reader, batch));
    auto state = reader_queue_state(*f.reader);
    EXPECT_EQ(state.last_error, "Claude Code is not installed on this PC");
    EXPECT_EQ(state.paused_until, reader_start_ms + 600'000);
    EXPECT_EQ(f.queue([](ReaderQueue& q) { return q.waiting.at(0).deferrals; }), 1u);
    EXPECT_EQ(usage_summary(f.store.connection).today.failed, 1);
}

TEST_F(Judging, AnUnsignedToolIsNeverAskedToJudge)
{
    write_tool(f.tool_path(),
        "#!/bin/sh\nif [ \"$1\" = auth ]; then echo "
        "'{\"loggedIn\":true,\"authMethod\":\"api_key\",\"apiProvider\":\"firstParty\"}'; exit 0; fi\n"
        "touch '"
            + (f.folder / "judged").string() + "'\n");
    auto batch = queue_and_take({ mail("a", "pm@acme.example") });
    EXPECT_FALSE(ask_claude(*f.reader, batch));
    EXPECT_FALSE(std::filesystem::exists(f.folder / "judged"));
    EXPECT_EQ(
        reader_queue_state(*f.reader).last_error, "Claude is not signed in with your Claude subscription");
}

TEST_F(Judging, AUsageLimitPausesHalfAnHourAndGivesUpOnlyAtTheTwelfth)
{
    f.judging_tool({ { "subtype", "success" }, { "is_error", true }, { "api_error", "usage_limit_reached" },
        { "result", "You've hit your 5-hour limit" } });
    auto batch = queue_and_take({ mail("a", "pm@acme.example", { { "subject", "Quarterly  numbers" } }) });
    batch[0].deferrals = 11;
    EXPECT_TRUE(ask_claude(*f.reader, batch));
    EXPECT_EQ(reader_queue_state(*f.reader).paused_until, reader_start_ms + 1'800'000);
    ASSERT_EQ(f.ingested.size(), 1u);
    EXPECT_EQ(f.ingested[0].title, "Check: Quarterly numbers");
    EXPECT_EQ(f.ingested[0].reason, "Claude could not read this mail");
    EXPECT_EQ(verdict_of(f.store, "mail", "a"), "review");
}

TEST_F(Judging, AnItemLeftUnansweredTwiceIsGivenUp)
{
    f.judging_tool(answer({}));
    auto batch = queue_and_take({ mail("a", "pm@acme.example", { { "subject", "" } }) });
    EXPECT_FALSE(ask_claude(*f.reader, batch));
    EXPECT_FALSE(reader_queue_state(*f.reader).last_error);
    auto again = f.queue([](ReaderQueue& q) {
        auto batch = q.waiting;
        q.waiting.clear();
        return batch;
    });
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].failures, 1u);
    EXPECT_TRUE(ask_claude(*f.reader, again));
    ASSERT_EQ(f.ingested.size(), 1u);
    EXPECT_EQ(f.ingested[0].title, "Check: a mail Zelvo could not read");
}

TEST_F(Judging, AnOfflineToolDefersTheMailInsteadOfFailingIt)
{
    f.judging_tool({ { "subtype", "success" }, { "is_error", true }, { "api_error", "connection_failed" } });
    auto batch = queue_and_take({ mail("a", "pm@acme.example") });
    EXPECT_FALSE(ask_claude(*f.reader, batch));
    auto item = f.queue([](ReaderQueue& q) { return q.waiting.at(0); });
    EXPECT_EQ(item.failures, 0u);
    EXPECT_EQ(item.deferrals, 1u);
    EXPECT_EQ(reader_queue_state(*f.reader).last_error, "Claude could not answer (connection_failed)");
    EXPECT_EQ(reader_queue_state(*f.reader).paused_until, 0);
}

TEST_F(Judging, ADoneSignalProposesTheThreadsOpenTask)
{
    Task open;
    open.id = "t1";
    open.title = "Send the file";
    open.group = "tasks";
    open.source = "mail";
    open.source_id = "first";
    f.store.tasks.push_back(open);
    upsert_ledger_entry(f.store.connection, "mail", "first", "c1", "task", "first", "pm@acme.example", false);
    f.judging_tool(answer({ verdict("m1", false, 0.9, { { "done_signal", true } }) }));
    auto batch = queue_and_take({ mail("reply", "pm@acme.example", { { "conversation", "c1" } }) });
    EXPECT_EQ(batch[0].thread_note, "Earlier in this thread Zelvo made the open task \"Send the file\"");
    EXPECT_TRUE(ask_claude(*f.reader, batch));
    EXPECT_EQ(f.maybe_done, (std::vector<std::string> { "first" }));
    EXPECT_NE(f.file("input.json").find("\"thread\":"), std::string::npos);
}

TEST_F(Judging, SlackItemsAreRetitled)
{
    f.judging_tool(answer({ verdict("m1", true, 1, { { "title", "Review   the deploy" } }) }));
    queue_slack_for_reader(f.store, *f.reader, { { "T1", std::string(100, 'x'), "T1:0123456789ab" } });
    auto batch = f.queue([](ReaderQueue& q) {
        auto batch = q.waiting;
        q.waiting.clear();
        return batch;
    });
    EXPECT_TRUE(ask_claude(*f.reader, batch));
    ASSERT_EQ(f.retitled.size(), 1u);
    EXPECT_EQ(f.retitled[0].title, "Review the deploy");
    EXPECT_EQ(verdict_of(f.store, "slack-title", "T1:0123456789ab"), "titled");
    auto const input = json::parse(f.file("input.json"));
    EXPECT_EQ(input["items"][0],
        (json { { "folder", "slack_todo" }, { "id", "m1" }, { "text", std::string(100, 'x') } }));
}

// Reading passes: batches, timers and the switch.
TEST(ReadingPass, TakesBatchesOfOneClassInQueueOrder)
{
    ReaderFixture f;
    f.judging_tool(answer({}));
    std::vector<json> mails;
    for (int i = 1; i <= 25; ++i)
        mails.push_back(mail("o" + std::to_string(i), "c@else" + std::to_string(i) + ".example"));
    mails.push_back(mail("i1", "dev@acme.example"));
    queue_mails_for_reader(f.store, *f.reader, mails, false);
    std::vector<std::size_t> sizes;
    // Every batch goes back unanswered, so the pass stops after the first and sets a timer.
    run_reading_pass(*f.reader);
    auto waiting = f.queue([](ReaderQueue& q) {
        std::vector<std::string> keys;
        for (auto const& item : q.waiting)
            keys.push_back(item.key);
        return keys;
    });
    ASSERT_EQ(waiting.size(), 26u);
    EXPECT_EQ(waiting[0], "o21");
    EXPECT_EQ(waiting[5], "i1");
    EXPECT_EQ(waiting[6], "o1");
    ASSERT_EQ(f.timers.size(), 1u);
    EXPECT_EQ(f.timers[0].delay_ms, 180'000);
    EXPECT_EQ(json::parse(f.file("input.json"))["items"].size(), 20u);
}

TEST(ReadingPass, ATimerVoidedByALaterPassDoesNothing)
{
    ReaderFixture f;
    f.judging_tool(answer({ verdict("m1", false, 0.9) }));
    queue_mails_for_reader(f.store, *f.reader, { mail("a", "dev@acme.example") }, false);
    schedule_reading(*f.reader, 180'000);
    schedule_reading(*f.reader, 180'000);
    ASSERT_EQ(f.timers.size(), 2u);
    f.timers[0].job(); // the earlier timer is void
    EXPECT_EQ(f.queue([](ReaderQueue& q) { return q.waiting.size(); }), 1u);
    f.timers[1].job();
    EXPECT_EQ(verdict_of(f.store, "mail", "a"), "not-task");
    EXPECT_EQ(reader_queue_state(*f.reader).last_read_at, reader_start_ms);
    EXPECT_EQ(f.timers.size(), 2u); // an empty queue sets no timer
}

TEST(ReadingPass, APauseSetsATimerForItsRest)
{
    ReaderFixture f;
    queue_mails_for_reader(f.store, *f.reader, { mail("a", "dev@acme.example") }, false);
    f.queue([](ReaderQueue& q) { q.paused_until = reader_start_ms + 1'800'000; });
    f.clock.advance_ms(60'000);
    run_reading_pass(*f.reader);
    ASSERT_EQ(f.timers.size(), 1u);
    EXPECT_EQ(f.timers[0].delay_ms, 1'740'000);
}

TEST(ReadingPass, MailSwitchedOffDropsTheWaitingItems)
{
    ReaderFixture f;
    queue_mails_for_reader(f.store, *f.reader, { mail("a", "dev@acme.example") }, false);
    f.store.settings.sources["mail"] = false;
    run_reading_pass(*f.reader);
    EXPECT_EQ(reader_queue_state(*f.reader).waiting, 0);
    EXPECT_TRUE(f.timers.empty());
}

} // namespace
} // namespace zelvo::testing
