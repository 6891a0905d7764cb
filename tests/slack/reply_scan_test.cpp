/*
 * Checks how Slack messages become reply to-dos and when these close. The first tests cover the
 * text clean-up, the cutting and the building of one item. The fixture's tests then run whole
 * scans against a fake Slack, whose scripted answers decide which messages still wait for the
 * user. A scan leaves its items, answered ids and running flag in the connector's shared reply
 * state, which is read under its mutex. The last test goes through fetch, which starts scans of
 * its own and hands over what earlier ones found.
 */
#include "slack/reply_scan.hpp"
#include "slack_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

TEST(SlackReplyText, MentionsLinksChannelsAndEntitiesReadAsWords)
{
    SlackNames names { { "U0USER", { "you", std::nullopt, false } } };
    // A link shows its label, or its address when it has none; an unknown user reads as @someone.
    // The double space and the line break each shrink to one space.
    EXPECT_EQ(clean_slack_message("<@U0USER>  can you read <https://x.example/a|the plan> in\n<#C1|general> "
                                  "&amp; <!here|here>? <@U9> <https://y.example>",
                  names),
        "@you can you read the plan in #general & @here? @someone https://y.example");
    // Entities are decoded once: the second one gives the text &lt; and must not be decoded again
    // into a bracket.
    EXPECT_EQ(clean_slack_message("&lt;b&gt; &amp;lt;", names), "<b> &lt;");
    // Each invalid byte becomes U+FFFD, so the result is valid UTF-8.
    EXPECT_EQ(clean_slack_message("\xff\xfe bad bytes", names), "\xEF\xBF\xBD\xEF\xBF\xBD bad bytes");
}

TEST(SlackReplyText, LongTextsAreCutWithDots)
{
    std::string const text(95, 'a');
    // The dots count towards the limit: 87 letters and three dots make 90.
    EXPECT_EQ(cut_with_ellipsis(text, 90), std::string(87, 'a') + "...");
    // The text has 92 characters. The first 87 end in three spaces, which are dropped before the
    // dots go on, leaving 84 + 3 instead of 90.
    EXPECT_EQ(cut_with_ellipsis(std::string(84, 'a') + "    bbbb", 90).size(), 84u + 3u);
    EXPECT_EQ(cut_with_ellipsis(std::string(90, 'a'), 90), std::string(90, 'a'));
    std::string accents;
    for (int i = 0; i < 100; ++i)
        accents += "\xC3\xA9";
    // The cut counts characters: 87 of them at two bytes each are 174 bytes, so no character is
    // split.
    EXPECT_EQ(cut_with_ellipsis(accents, 90), accents.substr(0, 174) + "...");
}

TEST(SlackReplyItem, NamesTheSenderAndTheKindWhenTheTextIsEmpty)
{
    std::vector<SourceItem> items;
    SlackNames names;
    build_slack_reply_item(items, names, { "Ana", "ana@acme.example", false }, "D1", "1.5", "   ",
        std::nullopt, SlackReplyKind::direct_message);
    // The sender is marked true in its last field, as a bot, and adds no item, which is why one
    // item is expected below.
    build_slack_reply_item(items, names, { "Bot", std::nullopt, true }, "D1", "1.6", "hi", std::nullopt,
        SlackReplyKind::mention);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Reply to Ana: a direct message");
    EXPECT_EQ(items[0].source_id, "reply:D1:1.5");
    EXPECT_EQ(items[0].group, "reply");
    EXPECT_EQ(items[0].sender, "ana@acme.example");
    EXPECT_FALSE(items[0].source_text);
    EXPECT_FALSE(items[0].url);
}

class SlackReplyScanTest : public SlackTest {
protected:
    // Runs the scan on the test's own thread, so its results can be read as soon as this returns.
    void scan()
    {
        scan_slack_replies({}, connector->account(), token, FakeSlack::user_id, connector->reply_scan());
    }

    std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        std::lock_guard lock(connector->reply_scan().mutex);
        for (auto const& item : connector->reply_scan().items)
            out.push_back(item.source_id.value_or("") + "|" + item.title);
        return out;
    }

    std::vector<std::string> answered()
    {
        std::lock_guard lock(connector->reply_scan().mutex);
        return connector->reply_scan().answered;
    }

    void SetUp() override
    {
        SlackTest::SetUp();
        token = sign_in_directly();
    }

    std::string token;
};

json message(std::string user, std::string ts, std::string text = "hello")
{
    return { { "user", std::move(user) }, { "ts", std::move(ts) }, { "text", std::move(text) } };
}

TEST_F(SlackReplyScanTest, MentionsWaitingForTheUserBecomeRepliesAndAnsweredOnesClose)
{
    // slack_now is in milliseconds while Slack's message times are in seconds, hence the division.
    // The base lies an hour back, and ts(i) is i seconds after it, with six decimals as Slack
    // writes them.
    double const recent = slack_now / 1000.0 - 3600;
    auto ts = [&](int i) { return fmt::format("{:.6f}", recent + i); };
    slack.answer("search.messages", [&](SlackCall const& call) {
        EXPECT_EQ(call.fields,
            (FormFields { { "query", "<@U0USER> after:2025-06-08" }, { "sort", "timestamp" },
                { "sort_dir", "desc" }, { "count", "20" } }));
        json thread_mention = message("U2", ts(1), "<@U0USER> in a thread");
        thread_mention["channel"] = { { "id", "C1" } };
        // The mention has its own time ts(1), but its thread starts at ts(0), which is found only
        // in the link's thread_ts.
        thread_mention["permalink"] = "https://acme.slack.com/archives/C1/p1?thread_ts=" + ts(0);
        json waiting = message("U2", ts(2), "<@U0USER> please look");
        waiting["channel"] = { { "id", "C2" } };
        waiting["permalink"] = "https://acme.slack.com/archives/C2/p2";
        // The waiting mention is listed twice, yet one to-do is expected: duplicates must be
        // dropped.
        return json { { "messages", { { "matches", { thread_mention, waiting, waiting } } } } };
    });
    slack.answer("conversations.replies", [&](SlackCall const& call) {
        if (call.field("channel") == "C1") {
            EXPECT_EQ(call.field("ts"), ts(0)) << "the thread from the permalink";
            // The user's own message at ts(5) comes after the mention at ts(1), so that mention
            // counts as answered.
            return json { { "messages", { message("U0USER", ts(5)) } } };
        }
        return json { { "messages", json::array() } };
    });
    slack.answer("conversations.history", [&](SlackCall const&) {
        return json { { "messages", json::array() } };
    });
    slack.answer("users.info", [&](SlackCall const&) {
        return json { { "user",
            { { "name", "ana" },
                { "profile", { { "real_name", "Ana" }, { "email", "ana@acme.example" } } } } } };
    });

    scan();
    EXPECT_EQ(titles(), std::vector<std::string> { "reply:C2:" + ts(2) + "|Reply to Ana: @you please look" });
    EXPECT_EQ(answered(), std::vector<std::string> { "reply:C1:" + ts(1) });
    EXPECT_EQ(slack.count("conversations.history"), 1)
        << "only the mention outside a thread looks at the channel";
    EXPECT_EQ(slack.count("users.info"), 1) << "one look-up per sender";
    EXPECT_TRUE(slack.problems().empty());
}

TEST_F(SlackReplyScanTest, TheNewestDirectMessageWaitsAndTheOlderOnesClose)
{
    double const recent = slack_now / 1000.0 - 600;
    auto ts = [&](int i) { return fmt::format("{:.6f}", recent + i); };
    slack.answer("conversations.list", [&](SlackCall const&) {
        // D-old was last updated eight days ago and is skipped. D2 gives no update time at all and
        // must still be read.
        return json { { "channels",
            { { { "id", "D1" }, { "updated", slack_now - 1000 } },
                { { "id", "D-old" }, { "updated", slack_now - 8LL * 86'400'000 } }, { { "id", "D2" } } } } };
    });
    slack.answer("conversations.history", [&](SlackCall const& call) {
        // This second falls on 2025-06-08, the day in the mention search's query. It is written
        // out, so it holds only as long as slack_now keeps its value.
        EXPECT_EQ(call.field("oldest"), "1749395200");
        if (call.field("channel") == "D1") {
            json bot = message("U3", ts(9));
            bot["bot_id"] = "B1";
            // Out of order on purpose, with a bot's message as the newest. Leaving the bot out,
            // ts(3) is the newest and becomes the to-do, while ts(2) and ts(1) are closed.
            return json { { "messages",
                { message("U2", ts(1)), message("U2", ts(3)), bot, message("U2", ts(2)) } } };
        }
        // The user spoke last in D2, at ts(4), so the earlier message there is closed and no to-do
        // is made.
        return json { { "messages", { message("U0USER", ts(4)), message("U2", ts(1)) } } };
    });
    slack.answer("chat.getPermalink", [&](SlackCall const&) {
        // A refused link must not end the scan: the to-do is still expected. The refused user
        // look-up below likewise costs only the name, which becomes "someone".
        return json { { "ok", false }, { "error", "x" } };
    });
    slack.answer("users.info", [&](SlackCall const&) {
        return json { { "ok", false }, { "error", "user_not_found" } };
    });

    scan();
    EXPECT_EQ(titles(), std::vector<std::string> { "reply:D1:" + ts(3) + "|Reply to someone: hello" });
    EXPECT_EQ(answered(),
        (std::vector<std::string> { "reply:D1:" + ts(2), "reply:D1:" + ts(1), "reply:D2:" + ts(1) }));
    EXPECT_EQ(slack.count("conversations.history"), 2) << "the conversation idle for a week is skipped";
}

TEST_F(SlackReplyScanTest, AFailedCallKeepsThePreviousResultsAndSaysSo)
{
    {
        std::lock_guard lock(connector->reply_scan().mutex);
        connector->reply_scan().answered = { "reply:C9:1.0" };
        // Set as if a scan had been started, to show that a failed one clears the flag too; left
        // set, it would look like a scan that never ends.
        connector->reply_scan().running = true;
    }
    slack.misbehave("search.messages", slack_refusal("ratelimited"));
    scan();
    EXPECT_EQ(answered(), std::vector<std::string> { "reply:C9:1.0" });
    EXPECT_FALSE(connector->reply_scan().running);
    EXPECT_EQ(lines(),
        std::vector<std::string> { "Zelvo: Slack replies: Slack search.messages failed: ratelimited" });
}

TEST_F(SlackReplyScanTest, AFetchStartsAScanAtMostEveryTenMinutesAndHandsOverItsResults)
{
    make_connector(FakeSlack::client_id, true);
    std::string scopes;
    for (auto const* scope : slack_reply_scan_scopes)
        scopes += std::string(scope) + ",";
    sign_in_directly(json::object(), scopes + "todos:read,todos:write");
    auto scans = [&] { return slack.count("search.messages"); };
    auto wait_idle = [&] {
        // The lock is taken afresh on each turn, which gives the scan its chance to clear the
        // flag.
        for (;;) {
            std::lock_guard lock(connector->reply_scan().mutex);
            if (!connector->reply_scan().running)
                return;
        }
    };
    // Of the two answered ids set below, only D2 is also open here, so it is the one the fetch
    // reports as done; D3 is held back.
    open_replies = { "reply:D2:1.0" };
    {
        std::lock_guard lock(connector->reply_scan().mutex);
        connector->reply_scan().answered = { "reply:D2:1.0", "reply:D3:1.0" };
    }
    // The scan this fetch starts may end before the fetch reads the results, or after: it
    // fails, so that either way the fetch hands over the earlier results set above.
    slack.misbehave("search.messages", slack_refusal("ratelimited"));
    auto first = connector->fetch();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->done, (std::vector<FinishedItem> { { "slack", "reply:D2:1.0" } }));
    // Counting before the scan has ended could miss its search call.
    wait_idle();
    EXPECT_EQ(scans(), 1);
    // One millisecond short of ten minutes, so this fetch must not scan; the single millisecond
    // added later reaches 600,000 and lets the next one through.
    slack_clock().advance_ms(599'999);
    ASSERT_TRUE(connector->fetch());
    wait_idle();
    EXPECT_EQ(scans(), 1);
    slack_clock().advance_ms(1);
    ASSERT_TRUE(connector->fetch());
    wait_idle();
    EXPECT_EQ(scans(), 2);
}

} // namespace
} // namespace zelvo::testing
