/*
 * Drives a SlackConnector against the fake Slack and checks both what it returns and which calls
 * it made. The fetch tests seed to-dos by status, store a sign-in directly and compare the items,
 * the finished ids and the number of listing pages. The sign-in tests run the whole browser round
 * trip instead, then read the stored entry back. A misdeed queued on the fake must be set before
 * the call it is meant to spoil. Sign-out finishes its work at Slack in the background, so those
 * tests destroy the connector before they look at the calls.
 */
#include "slack/slack_todos.hpp"
#include "slack_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// A null title stays in the object as JSON null, while a null permalink leaves the key out
// altogether, so tests can tell an unusable field from an absent one.
json todo(std::string id, json title, json permalink = nullptr)
{
    json value { { "id", std::move(id) }, { "title", std::move(title) } };
    if (!permalink.is_null())
        value["permalink"] = std::move(permalink);
    return value;
}

ConnectorStatus status_of(ConnectorState state, std::optional<std::string> detail = std::nullopt,
    std::optional<std::string> team = std::nullopt)
{
    ConnectorStatus status;
    status.state = state;
    status.detail = std::move(detail);
    status.team = std::move(team);
    return status;
}

class SlackFetch : public SlackTest { };

TEST_F(SlackFetch, OpenToDosBecomeTaskItemsPendingFirstThenSnoozed)
{
    sign_in_directly();
    // The snoozed to-do is added first, so its last place in the result must come from the order
    // of the listings. The pending ones each break one rule: Tn has an http link, Te has user
    // information before the host, and Tw has a host that merely ends in the letters slack.com.
    // All three lose their link but stay as items. A null or empty title becomes "Slack to-do",
    // blanks are kept as they are, and the entry without an id is dropped.
    slack.add_todo("snoozed", todo("Ts", "Later", "https://acme.slack.com/archives/C1/p2"));
    slack.add_todo("pending", todo("Tp", "Reply to Ana", "https://slack.com/archives/C1/p1"));
    slack.add_todo("pending", todo("Tn", nullptr, "http://acme.slack.com/archives/C1/p3"));
    slack.add_todo("pending", todo("Te", "", "https://user@acme.slack.com/x"));
    slack.add_todo("pending", todo("Tw", "   ", "https://notslack.com/x"));
    slack.add_todo("pending", json { { "title", "no id" } });
    slack.add_todo("completed", todo("Tc", "Done"));

    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome) << outcome.error().text;
    std::vector<std::string> titles;
    for (auto const& item : outcome->items)
        titles.push_back(item.source_id.value_or("?") + "|" + item.title + "|" + item.url.value_or("-"));
    EXPECT_EQ(titles,
        (std::vector<std::string> { "Tp|Reply to Ana|https://slack.com/archives/C1/p1", "Tn|Slack to-do|-",
            "Te|Slack to-do|-", "Tw|   |-", "Ts|Later|https://acme.slack.com/archives/C1/p2" }));
    EXPECT_EQ(outcome->items[0].group, "tasks");
    EXPECT_EQ(outcome->items[0].open_ref,
        json({ { "kind", "slack" }, { "permalink", "https://slack.com/archives/C1/p1" } }));
    EXPECT_FALSE(outcome->items[1].open_ref);
    EXPECT_TRUE(outcome->done.empty());
    // One call lists the pending page and one the snoozed page. The completed listing is read only
    // when a recheck id is absent from both.
    EXPECT_EQ(slack.count("todos.list"), 2) << "no completed page while nothing is missing";
    EXPECT_TRUE(slack.problems().empty()) << slack.problems().front();
    EXPECT_EQ(connector->status(), (status_of(ConnectorState::connected, std::nullopt, "Acme")));
}

TEST_F(SlackFetch, AListingFollowsCursorsAndStopsAt2000)
{
    auto token = sign_in_directly();
    // At 50 to-dos a page, 40 calls reach the cap of 2000, so the last one kept is T1999 and the
    // remaining 100 are never asked for. The second call carries the cursor c50, which the first
    // page handed out.
    for (int i = 0; i < 2100; ++i)
        slack.add_todo("pending", todo(fmt::format("T{}", i), "x"));
    auto listed = list_slack_todos(connector->account(), token, "pending");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2000u);
    EXPECT_EQ(listed->back()["id"], "T1999");
    EXPECT_EQ(slack.count("todos.list"), 40);
    EXPECT_EQ(slack.calls()[1].fields,
        (FormFields { { "status", "pending" }, { "limit", "50" }, { "cursor", "c50" } }));
    EXPECT_TRUE(slack.problems().empty());
}

TEST_F(SlackFetch, ToDosCompletedAtSlackCloseTheirTasksAndTheSearchReadsAtMostFourPages)
{
    sign_in_directly();
    slack.add_todo("pending", todo("open", "still open"));
    for (int i = 0; i < 250; ++i)
        slack.add_todo("completed", todo(fmt::format("C{}", i), "x"));
    // "open" is still in the pending listing, so it is not searched for. The other four are looked
    // up among the completed to-dos, where four pages of 50 cover C0 to C199: C3 is on the first
    // page, C120 on the third, and C230 would be on the fifth. An id that is not found is left out
    // of the finished list, since absence alone does not prove completion.
    recheck = { "open", "C3", "C120", "C230", "gone" };
    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->done, (std::vector<FinishedItem> { { "slack", "C3" }, { "slack", "C120" } }))
        << "C230 lies beyond four pages; gone and open stay as they are";
    EXPECT_EQ(slack.count("todos.list"), 2 + 4);

    slack.forget_calls();
    recheck.clear();
    // Sixty ids that match nothing cost no more than five did: two open listings plus four
    // completed pages. The limit counts pages, not ids.
    for (int i = 0; i < 60; ++i)
        recheck.push_back(fmt::format("missing-{}", i));
    ASSERT_TRUE(connector->fetch());
    EXPECT_EQ(slack.count("todos.list"), 2 + 4);
}

TEST_F(SlackFetch, WithTheReplyScanOffAFetchCallsOnlyTheToDoListing)
{
    // The token carries the reply scopes too and a reply thread is open, so only the connector's
    // switch, off by default in make_connector, can keep the scan from calling Slack.
    sign_in_directly({},
        "search:read,im:read,mpim:read,im:history,mpim:history,channels:history,groups:history,"
        "users:read,users:read.email,todos:read,todos:write");
    open_replies = { "reply:C1:1.0" };
    ASSERT_TRUE(connector->fetch());
    for (auto const& call : slack.calls())
        EXPECT_EQ(call.method, "todos.list");
}

struct FailureCase {
    char const* name;
    SlackMisdeed deed;
    // Its text is expected twice: in the error that fetch returns and as the detail of the status
    // afterwards.
    SourceError error;
    // False when the failure costs the user the sign-in: the connector is then no longer ready and
    // its status is signed_out instead of error.
    bool signed_in_after;
};

class SlackFetchFailure : public SlackTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(SlackFetchFailure, FailsWholeWithItsKindAndShowsIt)
{
    auto const& c = GetParam();
    sign_in_directly();
    slack.add_todo("pending", todo("T1", "x"));
    slack.misbehave("todos.list", c.deed);
    auto outcome = connector->fetch();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_EQ(connector->is_ready(), c.signed_in_after);
    auto status = connector->status();
    EXPECT_EQ(status.state, c.signed_in_after ? ConnectorState::error : ConnectorState::signed_out);
    EXPECT_EQ(status.detail, c.error.text);
    // The misdeed is used up by the first fetch, so a connector that kept its sign-in must succeed
    // now. The revoked case has no sign-in left, and its second fetch may fail.
    ASSERT_TRUE(connector->fetch() || !c.signed_in_after) << "the next cycle tries again";
}

INSTANTIATE_TEST_SUITE_P(Slack, SlackFetchFailure,
    ::testing::Values(FailureCase { "revoked", slack_refusal("token_revoked"),
                          { FailureKind::sign_in_again, "Slack todos.list failed: token_revoked" }, false },
        FailureCase { "rate_limited", slack_rate_limit(0),
            { FailureKind::retry_later, slack_rate_limited_text }, true },
        FailureCase { "malformed", slack_raw_answer("{\"ok\":"),
            { FailureKind::retry_later, "Slack todos.list failed: unknown" }, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(SlackFetch, AnswersOfWrongShapeYieldWhatTheyCan)
{
    sign_in_directly();
    // The spoiled answer replaces the pending page. The entries 1, "x" and null are not objects
    // and are skipped. The numeric id 7 is taken as the text "7", and its array title falls back
    // to the default. One bad entry thus never costs the user the good ones, and the null cursor
    // ends the listing.
    slack.misbehave("todos.list",
        slack_raw_answer(
            R"({"ok":true,"todos":[1,"x",null,{"id":7,"title":["t"],"permalink":5},{"id":"A","title":"ok"}],)"
            R"("response_metadata":{"next_cursor":null}})"));
    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->items.size(), 2u);
    EXPECT_EQ(outcome->items[0].source_id, "7");
    EXPECT_EQ(outcome->items[0].title, "Slack to-do");
    EXPECT_EQ(outcome->items[1].source_id, "A");
}

TEST_F(SlackFetch, WriteBackSendsTheStatusAndCarriesSlacksWordAndKind)
{
    auto token = sign_in_directly();
    slack.add_todo("pending", todo("T1", "x"));
    // A reply thread is a reminder of Zelvo's own: its changes stay here.
    EXPECT_TRUE(connector->takes_changes_of("T1"));
    EXPECT_FALSE(connector->takes_changes_of("reply:C1"));
    ASSERT_TRUE(connector->apply_change("T1", ChangeStatus::completed));
    EXPECT_EQ(slack.todo_status("T1"), "completed");
    EXPECT_EQ(slack.calls().back().fields, (FormFields { { "todo_id", "T1" }, { "status", "completed" } }));
    ASSERT_TRUE(connector->apply_change("T1", ChangeStatus::pending));
    EXPECT_EQ(slack.todo_status("T1"), "pending");

    // The second field is Slack's bare error word and the first the full sentence. An unknown
    // to-do is given up, because trying again could not bring it back.
    EXPECT_EQ(connector->apply_change("T-gone", ChangeStatus::completed).error(),
        (ChangeError {
            "Slack todos.update failed: todo_not_found", "todo_not_found", FailureKind::give_up }));
    // The first change after the revocation learns of it from Slack and drops the sign-in. The
    // second finds no sign-in and gets the connector's own not_authed answer, so the order of
    // these calls matters.
    slack.revoke_token(token);
    EXPECT_EQ(connector->apply_change("T1", ChangeStatus::completed).error(),
        (ChangeError {
            "Slack todos.update failed: token_revoked", "token_revoked", FailureKind::sign_in_again }));
    EXPECT_FALSE(connector->is_ready());
    EXPECT_EQ(connector->apply_change("T1", ChangeStatus::completed).error(),
        (ChangeError { "Not signed in to Slack", "not_authed", FailureKind::sign_in_again }));
    // The text passed in becomes the detail of the signed-out status, so the user can see why the
    // sign-in ended.
    connector->sign_in_lost("Slack todos.update failed: token_revoked");
    EXPECT_EQ(connector->status(),
        status_of(ConnectorState::signed_out, "Slack todos.update failed: token_revoked"));
}

// The test plays the browser: it visits the authorisation page and follows
// the redirect to the loopback listener.
class SlackSignIn : public SlackTest {
protected:
    void SetUp() override
    {
        SlackTest::SetUp();
        // The connector from the base SetUp looks up this function at the time of the call, so
        // setting it afterwards is enough. The redirect is followed on a thread of its own, which
        // lets the callback return to sign_in without waiting for the listener's answer. The
        // target is copied because the local redirect is gone by then.
        browser = [this](std::string const& url) {
            auto redirect = slack.authorize(url);
            ASSERT_TRUE(redirect) << redirect.error();
            visits.emplace_back([target = *redirect] { (void)loopback_get(target); });
        };
    }

    void TearDown() override
    {
        // Destroying a jthread joins it, so every visit has ended before the base TearDown
        // destroys the connector.
        visits.clear();
        SlackTest::TearDown();
    }

    std::vector<std::jthread> visits;
};

TEST_F(SlackSignIn, TheBrowserSignInStoresTheUsersTokenAndTeam)
{
    auto signed_in = connector->sign_in();
    ASSERT_TRUE(signed_in) << signed_in.error();
    ASSERT_EQ(opened.size(), 1u);
    // The scopes go into user_scope and scope stays empty, which asks for a user token and no bot
    // token. The match stops after the encoded colon because the listener's port follows.
    EXPECT_NE(opened[0].find(
                  "&scope=&user_scope=todos%3Aread%2Ctodos%3Awrite&redirect_uri=http%3A%2F%2Flocalhost%3A"),
        std::string::npos)
        << opened[0];
    auto stored = *entry();
    EXPECT_TRUE(slack.token_live(stored["accessToken"].get<std::string>()));
    EXPECT_EQ(stored["userId"], FakeSlack::user_id);
    EXPECT_EQ(stored["team"], "Acme");
    EXPECT_EQ(stored["scope"], "todos:read,todos:write");
    // Twelve hours in milliseconds. The manual clock stands still during the sign-in, so the sum
    // can be compared exactly.
    EXPECT_EQ(stored["expiresAt"], slack_now + 43'200'000);
    EXPECT_TRUE(slack.problems().empty()) << slack.problems().front();
    EXPECT_EQ(connector->status(), (status_of(ConnectorState::connected, std::nullopt, "Acme")));
}

TEST_F(SlackSignIn, WithTheReplyScanOnItsNineScopesComeFirst)
{
    make_connector(FakeSlack::client_id, true);
    ASSERT_TRUE(connector->sign_in());
    EXPECT_NE(
        opened[0].find("user_scope=search%3Aread%2Cim%3Aread%2Cmpim%3Aread%2Cim%3Ahistory%2Cmpim%3Ahistory%"
                       "2Cchannels%3Ahistory%2Cgroups%3Ahistory%2Cusers%3Aread%2Cusers%3Aread.email%2Ctodos%"
                       "3Aread%2Ctodos%3Awrite&"),
        std::string::npos);
    EXPECT_FALSE(connector->status().missing_scopes);
}

TEST_F(SlackSignIn, WithoutAClientIdNothingStartsAndTheStatusAsksForSetup)
{
    make_connector("");
    EXPECT_EQ(connector->sign_in().error(), "The Slack app is not set up yet");
    EXPECT_TRUE(opened.empty());
    // Even a complete sign-in in the vault does not change the status: needs_setup comes before
    // connected, and no team is shown.
    sign_in_directly();
    EXPECT_EQ(connector->status(), (status_of(ConnectorState::needs_setup)));
}

TEST_F(SlackSignIn, ASecondSignInIsRefusedWhileTheFirstWaitsAndCancelEndsIt)
{
    std::atomic<bool> waiting { false };
    // This browser only raises the flag and never visits the page, so the first sign_in stays
    // waiting. The loop below holds the test until that point; otherwise the second sign_in might
    // get in first.
    browser = [&](std::string const&) { waiting = true; };
    std::expected<void, std::string> first;
    std::thread running([&] { first = connector->sign_in(); });
    while (!waiting)
        std::this_thread::yield();
    EXPECT_EQ(connector->status().state, ConnectorState::signing_in);
    EXPECT_EQ(connector->sign_in().error(), "Already signing in: finish in your browser");
    connector->cancel_sign_in();
    // The result of the first sign_in is written on the other thread, so it may be read only after
    // the join.
    running.join();
    EXPECT_EQ(first.error(), "Sign-in cancelled");
    EXPECT_FALSE(entry());
    EXPECT_EQ(connector->status(), (status_of(ConnectorState::signed_out)));
}

TEST_F(SlackSignIn, AnAnswerWithoutAUserTokenStoresNothing)
{
    // The answer says ok but has no access_token under authed_user. Success therefore depends on
    // the token itself, and the vault stays untouched.
    slack.misbehave(
        "oauth.v2.access", slack_raw_answer(R"({"ok":true,"authed_user":{"id":"U1"},"team":{"name":"A"}})"));
    EXPECT_EQ(connector->sign_in().error(), "Slack did not return a user token");
    EXPECT_FALSE(entry());
    slack.misbehave("oauth.v2.access", slack_refusal("invalid_code"));
    EXPECT_EQ(connector->sign_in().error(), "Slack oauth.v2.access failed: invalid_code");
}

TEST_F(SlackSignIn, AnAnswerWithoutTeamStoresAnEmptyTeam)
{
    slack.misbehave("oauth.v2.access",
        slack_raw_answer(
            R"({"ok":true,"authed_user":{"id":"U1","access_token":"xoxp-9","scope":"todos:read"}})"));
    ASSERT_TRUE(connector->sign_in());
    // Both keys are present even though the answer had neither value: at() would throw on a
    // missing key. Readers of the entry find an empty team and a null expiry.
    EXPECT_EQ(entry()->at("team"), "");
    EXPECT_EQ(entry()->at("expiresAt"), nullptr) << "no rotation: a token that lasts";
}

TEST_F(SlackSignIn, SignOutForgetsAtOnceAndEndsTheGrantAtSlack)
{
    auto token = sign_in_directly();
    connector->sign_out();
    EXPECT_FALSE(entry());
    EXPECT_FALSE(connector->is_ready());
    EXPECT_EQ(connector->status(), (status_of(ConnectorState::signed_out)));
    connector.reset(); // joins the revocation
    EXPECT_FALSE(slack.token_live(token));
    EXPECT_EQ(slack.count("auth.revoke"), 1);
    EXPECT_EQ(slack.count("oauth.v2.access"), 0) << "a token good for hours is revoked as it is";
}

TEST_F(SlackSignIn, AnExpiredTokenIsRefreshedBeforeItsGrantIsRevoked)
{
    // The stored expiry lies an hour in the past. The refresh must come first, and the revocation
    // then carries the new token, as the two recorded calls show.
    auto old = sign_in_directly({ { "expiresAt", slack_now - 3'600'000 } });
    connector->sign_out();
    connector.reset();
    auto calls = slack.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "oauth.v2.access");
    EXPECT_EQ(calls[1].method, "auth.revoke");
    EXPECT_NE(calls[1].token, old);
    EXPECT_FALSE(slack.token_live(calls[1].token));
}

TEST_F(SlackSignIn, ARefusedRevocationIsOneLineWithSlacksWord)
{
    sign_in_directly();
    slack.misbehave("auth.revoke", slack_refusal("invalid_auth"));
    connector->sign_out();
    // The revocation's failure is logged in the background, so the lines are complete only once
    // the connector is gone. The comparison is exact: one line and no other.
    connector.reset();
    EXPECT_EQ(lines(),
        std::vector<std::string> { "Zelvo: Slack sign-out could not end the grant at Slack (invalid_auth)" });
}

} // namespace
} // namespace zelvo::testing
