// Flagged mail as To do items, and reply threads: which threads wait for the
// user, which are answered, and how their items read.

#include "mail/reply_threads.hpp"
#include "mail_fixture.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// The defaults (authOk true, one recipient, a sender other than the user) keep a mail from being
// skipped, so whether it becomes a reply item is up to the subject, body and extra.
json mail(std::string const& id, std::string const& subject, std::string const& body, std::string const& at,
    json extra = json::object())
{
    json made { { "id", id }, { "subject", subject }, { "body", body }, { "receivedAt", at },
        { "from", "dana@acme.example" }, { "fromName", "Dana" }, { "authOk", true }, { "recipients", 1 } };
    // update overwrites members of the same name, so extra can replace a default; a null in it is
    // stored as null and does not remove the member.
    made.update(extra);
    return made;
}

class ReplyThreads : public ::testing::Test {
protected:
    // Works on the fixture's one pipeline, so a reply scan from one call is still there for the
    // next call in the same test.
    FetchOutcome collect(json answer) { return collect_flagged_and_replies(*f.pipeline, answer); }

    json scan(json replies, json sent = json::object())
    {
        return { { "ok", true }, { "flagged", json::array() }, { "replies", std::move(replies) },
            { "sentInThread", std::move(sent) }, { "me", "Robin@Acme.Example" } };
    }

    std::vector<std::string> ids(FetchOutcome const& outcome)
    {
        std::vector<std::string> found;
        for (auto const& item : outcome.items)
            found.push_back(item.source_id.value_or("(none)"));
        return found;
    }

    MailFixture f;
};

TEST_F(ReplyThreads, NoScanYetGivesFlaggedItemsOnly)
{
    auto outcome
        = collect({ { "flagged", { mail("<a@x>", "Report", "", "", { { "entryId", "e1" } }), 7 } } });
    ASSERT_EQ(outcome.items.size(), 2u);
    auto const& first = outcome.items[0];
    EXPECT_EQ(first.source, "outlook");
    EXPECT_EQ(first.source_id, "<a@x>");
    EXPECT_EQ(first.group, "tasks");
    EXPECT_EQ(first.title, "Report");
    EXPECT_EQ(first.open_ref, outlook_open_ref("e1", "<a@x>"));
    // Not an object: its values count as absent.
    EXPECT_EQ(outcome.items[1].title, "(no subject)");
    EXPECT_EQ(outcome.items[1].source_id, std::nullopt);
    EXPECT_EQ(outcome.note, "2 flagged mails");
    EXPECT_TRUE(outcome.done.empty());
    EXPECT_EQ(collect(json::object()).note, "0 flagged mails");
}

TEST_F(ReplyThreads, AThreadIsMadeFromItsLatestMailAndEqualTimesKeepTheFirst)
{
    auto outcome = collect(scan({
        mail("<1>", "Budget?", "Old", "2024-03-07T10:00:00Z", { { "conversation", "c1" } }),
        mail("<2>", "Budget?", "New", "2024-03-07T10:05:00Z", { { "conversation", "c1" } }),
        mail("<3>", "Plan?", "First", "2024-03-07T09:00:00Z", { { "conversation", "c2" } }),
        mail("<4>", "Plan?", "Second", "2024-03-07T09:00:00Z", { { "conversation", "c2" } }),
        mail("<5>", "Alone?", "", "2024-03-07T09:00:00Z"),
        json { { "subject", "no id" } },
    }));
    // A thread's key is its conversation, or the mail's own id where there is none, as for <5>.
    // The last entry has neither and gives no item.
    EXPECT_EQ(ids(outcome), (std::vector<std::string> { "reply:c1", "reply:c2", "reply:<5>" }));
    EXPECT_EQ(outcome.items[0].source_text, "New");
    EXPECT_EQ(outcome.items[0].open_ref, outlook_open_ref(std::nullopt, "<2>"));
    EXPECT_EQ(outcome.items[0].arrived_at, 1'709'805'900'000);
    EXPECT_EQ(outcome.items[0].sender, "dana@acme.example");
    EXPECT_EQ(outcome.items[0].group, "reply");
    EXPECT_EQ(outcome.items[1].source_text, "First");
    EXPECT_EQ(outcome.items[2].source_text, std::nullopt);
    EXPECT_EQ(outcome.note, "0 flagged mails · 3 to reply");
}

TEST_F(ReplyThreads, AnsweredThreadsCloseTheirOpenTasks)
{
    f.open_replies = { "reply:replied", "reply:forwarded", "reply:opened", "reply:sent-after", "reply:gone",
        "reply:gone-unknown" };
    auto outcome = collect(scan(
        {
            mail("<1>", "Q?", "", "2024-03-07T10:00:00Z",
                { { "conversation", "replied" }, { "verb", 102.7 } }),
            mail("<2>", "Q?", "", "2024-03-07T10:00:00Z",
                { { "conversation", "forwarded" }, { "verb", 104 } }),
            mail("<3>", "Q?", "", "2024-03-07T10:00:00Z", { { "conversation", "opened" }, { "verb", 101 } }),
            mail("<4>", "Q?", "", "2024-03-07T10:00:00Z", { { "conversation", "sent-after" } }),
            mail(
                "<5>", "Q?", "", "2024-03-07T10:00:00Z", { { "conversation", "not-open" }, { "verb", 103 } }),
        },
        { { "sent-after", "2024-03-07T11:00:00Z" }, { "gone", "2024-03-06T11:00:00.5+01:00" },
            { "gone-unknown", "yesterday" } }));
    // Only opened stays: its verb 101 is no answer, while 102.7 and 104 are. sent-after has no
    // verb but was answered at 11:00, an hour after its mail arrived. not-open is answered as well
    // (103) and so gives no item.
    EXPECT_EQ(ids(outcome), (std::vector<std::string> { "reply:opened" }));
    // The order counts: the task whose thread is outside the scan comes first, then the scanned
    // threads in their order. gone closes because its sent time can be read (11:00:00.5+01:00 is
    // 10:00:00.5 UTC); gone-unknown stays open because "yesterday" cannot. not-open has no open
    // task to close.
    std::vector<FinishedItem> const done { { "outlook", "reply:gone" }, { "outlook", "reply:replied" },
        { "outlook", "reply:forwarded" }, { "outlook", "reply:sent-after" } };
    EXPECT_EQ(outcome.done, done);
}

TEST_F(ReplyThreads, AnOpenTaskOutsideTheScanStaysOpenWithoutSentTimes)
{
    f.open_replies = { "reply:gone" };
    EXPECT_TRUE(collect(scan(json::array(), json::object())).done.empty());
    // A null sentInThread counts as no sent times.
    EXPECT_TRUE(collect(scan(json::array(), nullptr)).done.empty());
}

struct Skipped {
    char const* name;
    json extra;
};

class SkippedThread : public ReplyThreads, public ::testing::WithParamInterface<Skipped> { };

TEST_P(SkippedThread, YieldsNoReplyItem)
{
    f.judged_tasks = { "<judged>" };
    // The same mail without the member asks for a reply.
    ASSERT_EQ(collect(scan(json::array({ mail("<1>", "Could you check?", "", "2024-03-07T10:00:00Z") })))
                  .items.size(),
        1u);
    // This mail's scan replaces the one left by the check above; were that one kept, its thread
    // would show up as a reply item.
    json one = mail("<1>", "Could you check?", "", "2024-03-07T10:00:00Z", GetParam().extra);
    json answer = scan(json::array({ one }));
    // The three brace levels give an array with one object; with two, the value would be the
    // object itself. The list is there in each case, but only ListedAsFlagged has its id.
    answer["flagged"] = { { { "id", "<listed-flagged>" } } };
    auto outcome = collect(answer);
    // The flagged mail makes an item of its own, so the item count cannot tell; the group can.
    for (auto const& item : outcome.items)
        EXPECT_NE(item.group, "reply") << item.title;
}

// Sixteen recipients is one past the limit, as 15 still pass in RequestsAndPrioritySenders. In
// NoRequest neither "Please find attached" nor the ? inside a link counts as a request.
std::vector<Skipped> const skipped {
    { "FlaggedItself", { { "flagged", true } } },
    { "ListedAsFlagged", { { "id", "<listed-flagged>" } } },
    { "JudgedByTheReader", { { "id", "<judged>" } } },
    { "FromTheUserInAnyCase", { { "from", "ROBIN@acme.example" } } },
    { "MachineMail", { { "messageClass", "IPM.Schedule.Meeting.Request" } } },
    { "SixteenRecipients", { { "recipients", 16 } } },
    { "NoRequest",
        { { "subject", "Report" }, { "body", "Please find attached the report https://x.example/?q=1" } } },
};

INSTANTIATE_TEST_SUITE_P(ReplyThreads, SkippedThread, ::testing::ValuesIn(skipped),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ReplyThreads, RequestsAndPrioritySenders)
{
    f.priority_senders = { "boss@acme.example" };
    // Why each mail gets in: <1> by "could you check", in spite of "Please find attached"; <2> by
    // its replaced subject, at 15 recipients; <3> by its sender alone, in spite of 40 recipients
    // and no question; <4> by the question in its subject; <5> by "Please?".
    auto outcome = collect(scan({
        mail("<1>", "Report", "Please find attached the report, could you check it", "2024-03-07T10:00:00Z"),
        mail("<2>", "FYI", "Numbers.", "2024-03-07T10:00:00Z",
            { { "recipients", 15 }, { "subject", "Any update?" } }),
        mail("<3>", "FYI", "Numbers.", "2024-03-07T10:00:00Z",
            { { "from", "Boss@Acme.Example" }, { "fromName", nullptr }, { "recipients", 40 } }),
        mail("<4>", "FYI", "Numbers.", "2024-03-07T10:00:00Z",
            { { "from", "boss@acme.example" }, { "authOk", false }, { "subject", "RE: Fw: Budget?" } }),
        mail("<5>", " re: FW:  ", "Please?", "2024-03-07T10:00:00Z",
            { { "fromName", "" }, { "from", nullptr } }),
    }));
    ASSERT_EQ(ids(outcome),
        (std::vector<std::string> { "reply:<1>", "reply:<2>", "reply:<3>", "reply:<4>", "reply:<5>" }));
    auto const& boss = outcome.items[2];
    EXPECT_TRUE(boss.priority);
    EXPECT_EQ(boss.sender, "boss@acme.example");
    // The name is null, so the title has the address as the mail spells it, while sender is in
    // lower case.
    EXPECT_EQ(boss.title, "Reply to Boss@Acme.Example: FYI");
    // The same address with authOk false gives neither priority nor a sender, only the display
    // name in the title.
    auto const& unchecked = outcome.items[3];
    EXPECT_FALSE(unchecked.priority);
    EXPECT_EQ(unchecked.sender, std::nullopt);
    EXPECT_EQ(unchecked.title, "Reply to Dana: Budget?");
    // With name and address absent and only reply prefixes in the subject, both halves of the
    // title fall back.
    EXPECT_EQ(outcome.items[4].title, "Reply to someone: (no subject)");
}

TEST_F(ReplyThreads, TheScanIsKeptForReadsWithoutOne)
{
    ASSERT_EQ(collect(scan(json::array({ mail("<1>", "Q?", "", "2024-03-07T10:00:00Z") }))).items.size(), 1u);
    EXPECT_EQ(f.pipeline->replies_scan.scanned_at, MailFixture::start_ms);
    // There is no replies member here, so the thread comes from the scan kept before, and its item
    // follows the flagged ones.
    json later { { "ok", true },
        { "flagged", { mail("<f1>", "A", "", ""), mail("<f2>", "B", "", ""), mail("<f3>", "C", "", "") } } };
    auto outcome = collect(later);
    EXPECT_EQ(ids(outcome), (std::vector<std::string> { "<f1>", "<f2>", "<f3>", "reply:<1>" }));
    EXPECT_EQ(outcome.note, "3 flagged mails · 1 to reply");
}

} // namespace
} // namespace zelvo::testing
