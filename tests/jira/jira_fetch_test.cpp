/*
 * Checks what a fetch returns when the connector joins two sources: the items of the mail side and
 * the issues an Atlassian search finds for the signed-in user. Each test sets up the fakes,
 * usually stores a sign-in in the vault, calls fetch and compares the ids, the number of searches
 * and the account state left behind. The clock moves only when a test sets it, so a repeated
 * search needs either a later time or force_fetch. Several tests change the sign-in while a
 * request is under way to check what the fetch may still store.
 */
#include "jira_fixture.hpp"

namespace zelvo::testing {
namespace {

using nlohmann::json;

// Keeps the outcome's order, so comparing with a list checks the order too. An item without an id
// becomes an empty string instead of being skipped, which keeps the count honest.
std::vector<std::string> ids_of(FetchOutcome const& outcome)
{
    std::vector<std::string> ids;
    for (auto const& item : outcome.items)
        ids.push_back(item.source_id.value_or(""));
    return ids;
}

class JiraFetch : public JiraTest {
protected:
    void SetUp() override
    {
        // The base goes first because it creates the mail fake that is scripted below.
        JiraTest::SetUp();
        FetchOutcome mailed;
        // The first id is an issue key that a found issue can share; the second holds the project
        // in its middle and matches no issue.
        mailed.items = { mail_item("ABC-1", "mail one"), mail_item("burst:ABC:7", "burst") };
        mail->answer(mailed);
    }
    // Counts calls, not fetches: one search that reads three pages counts as three.
    int searches() { return atlassian.count("tool searchJiraIssuesUsingJql"); }
};

TEST_F(JiraFetch, SignedOutItIsTheNotificationMailAlone)
{
    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(ids_of(*outcome), (std::vector<std::string> { "ABC-1", "burst:ABC:7" }));
    EXPECT_TRUE(atlassian.requests().empty());
    EXPECT_FALSE(account().state.cache);
    EXPECT_TRUE(connector->is_ready());
}

TEST_F(JiraFetch, AssignedIssuesMergeWithTheMailAndTheIssueWins)
{
    sign_in_directly();
    // The spaces around the summary and the address must be gone from the item; see the title and
    // sender below.
    atlassian.add_assigned(issue("XYZ-9", "  New page  ", { { "emailAddress", " lee@acme.example " } }));
    // The reporter has the account id that sign_in_directly stores, which makes this issue one the
    // user reported.
    atlassian.add_assigned(issue(
        "ABC-1", "Fix login", { { "accountId", FakeAtlassian::account_id }, { "displayName", "Ana" } }));
    atlassian.add_assigned(issue("bad-key", "dropped"));
    atlassian.add_assigned(issue("QQ-3", "", { { "displayName", "Kim" } }));
    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome);
    // ABC-1 keeps the place of its mail item although XYZ-9 was added first. Issues without mail
    // follow in search order, and a key that is not an issue key is dropped.
    EXPECT_EQ(ids_of(*outcome), (std::vector<std::string> { "ABC-1", "burst:ABC:7", "XYZ-9", "QQ-3" }));

    // For the user's own issue no sender or source text is set; the reason says why it is
    // suggested.
    auto const& own = outcome->items[0];
    EXPECT_EQ(own.title, "ABC-1 Fix login");
    EXPECT_EQ(own.group, "suggested");
    EXPECT_EQ(own.reason, "Assigned to you; you reported it yourself");
    EXPECT_FALSE(own.sender);
    EXPECT_FALSE(own.source_text);
    EXPECT_EQ(own.url, "https://acme.atlassian.net/browse/ABC-1");

    auto const& other = outcome->items[2];
    EXPECT_EQ(other.title, "XYZ-9 New page");
    EXPECT_EQ(other.group, "tasks");
    EXPECT_EQ(other.sender, "lee@acme.example");
    EXPECT_EQ(other.source_text, "New page");
    EXPECT_FALSE(other.reason);

    // With an empty summary the title is the key alone, without a trailing space.
    EXPECT_EQ(outcome->items[3].title, "QQ-3");
    EXPECT_EQ(outcome->items[3].sender, "Kim");
    EXPECT_FALSE(outcome->items[3].source_text);
    EXPECT_TRUE(atlassian.problems().empty());
    auto const search = atlassian.requests().back();
    auto arguments = json::parse(*search.body)["params"]["arguments"];
    // Comparing the whole object also catches an argument added by mistake.
    EXPECT_EQ(arguments,
        (json { { "cloudId", "acme.atlassian.net" },
            { "jql",
                "assignee = currentUser() AND statusCategory != Done AND updated >= -14d ORDER BY updated "
                "DESC" },
            { "fields", { "summary", "reporter" } }, { "maxResults", 100 }, { "view", "evidence" } }));
}

TEST_F(JiraFetch, TheSearchRunsAtMostEvery15MinutesUnlessForced)
{
    // Moves the token's expiry a day ahead, far beyond the half hour this test covers, so that no
    // refresh mixes into the counts.
    sign_in_directly({ { "expiresAt", jira_now + 86'400'000 } });
    atlassian.add_assigned(issue("XYZ-9", "New page"));
    ASSERT_TRUE(connector->fetch());
    // 14 minutes are 840'000 ms, just short of the interval, so the issues must come from the
    // cache.
    jira_clock().set_now_ms(jira_now + 14 * 60'000);
    auto cached = connector->fetch();
    ASSERT_TRUE(cached);
    EXPECT_EQ(searches(), 1);
    EXPECT_EQ(ids_of(*cached), (std::vector<std::string> { "ABC-1", "burst:ABC:7", "XYZ-9" }));
    // Forcing reaches the mail side as well and makes the next fetch search although the clock has
    // not moved.
    connector->force_fetch();
    EXPECT_EQ(mail->force_fetch_calls(), 1);
    ASSERT_TRUE(connector->fetch());
    EXPECT_EQ(searches(), 2);
    // Minute 30 is 16 minutes after the forced search at minute 14, so a search is due without
    // forcing.
    jira_clock().set_now_ms(jira_now + 30 * 60'000);
    ASSERT_TRUE(connector->fetch());
    EXPECT_EQ(searches(), 3);
}

TEST_F(JiraFetch, AnOpenTaskFinishedAtTheTrackerIsReportedDone)
{
    sign_in_directly();
    atlassian.add_assigned(issue("XYZ-9", "New page"));
    ASSERT_TRUE(connector->fetch());
    EXPECT_EQ(searches(), 1) << "no open task is missing: one search";

    // XYZ-9 is still assigned, so ABC-12 and ABC-13 are the missing keys. The second search finds
    // ABC-12 finished; ABC-13 is not found and stays open, and ZZ-1 is ignored because no open
    // task has it.
    open_keys = { "XYZ-9", "ABC-12", "ABC-13", "not a key" };
    atlassian.add_finished(issue("ABC-12", "Old"));
    atlassian.add_finished(issue("ZZ-1", "Not ours"));
    connector->force_fetch();
    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->done, (std::vector<FinishedItem> { { "jira", "ABC-12" } }));
    // One search from the first fetch, then one for assigned and one for finished issues.
    EXPECT_EQ(searches(), 3);
}

TEST_F(JiraFetch, ASearchReadsAtMostThreePages)
{
    sign_in_directly();
    // 350 issues would fill four pages of 100. Three pages give 300, and the two mail items make
    // 302.
    for (int i = 1; i <= 350; ++i)
        atlassian.add_assigned(issue("PG-" + std::to_string(i), "page"));
    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(searches(), 3);
    EXPECT_EQ(outcome->items.size(), 302u);
}

TEST_F(JiraFetch, MutedProjectsAreDropped)
{
    sign_in_directly();
    atlassian.add_assigned(issue("ABCD-1", "kept"));
    // The project is compared as a whole, so ABCD stays. Both mail items go, the burst one through
    // the project inside its id.
    muted = { "ABC" };
    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(ids_of(*outcome), (std::vector<std::string> { "ABCD-1" }));
}

TEST_F(JiraFetch, ARefusedSignInIsForgottenAndTheMailStillComes)
{
    sign_in_directly();
    atlassian.revoke_refresh_tokens();
    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->items.size(), 2u);
    EXPECT_FALSE(entry());
    EXPECT_EQ(account().state.notice, "Atlassian signed Zelvo out: sign in again");
    // The refusal is kept as a notice for the user and not as an error, since the fetch itself
    // succeeded with the mail.
    EXPECT_FALSE(account().state.last_error);
    EXPECT_FALSE(account().session.id);
    EXPECT_EQ(
        connector->status().detail, "Mentions from your mail · Atlassian signed Zelvo out: sign in again");
}

TEST_F(JiraFetch, ANewerSignInSurvivesTheRefusalOfAnOlderOne)
{
    sign_in_directly();
    // Stores a newer sign-in while the request with the older one is still out, then refuses that
    // request. The fetch may forget the entry it used, but not the one that has replaced it.
    atlassian.intercept = [&](HttpRequest const& request) -> std::optional<HttpResponse> {
        if (request.url.ends_with("/v2/mcp")) {
            EXPECT_TRUE(set_vault_entry(
                *vault, "jira", json { { "accessToken", "new" }, { "refreshToken", "newer" } }));
            return HttpResponse { 401, {}, "" };
        }
        return std::nullopt;
    };
    ASSERT_TRUE(connector->fetch());
    ASSERT_TRUE(entry());
    EXPECT_EQ(entry()->at("refreshToken"), "newer");
}

TEST_F(JiraFetch, FailuresOfBothPartsFailTheFetchWithTheSearchsMessage)
{
    sign_in_directly();
    mail->fail("The mail reader failed to run");
    atlassian.intercept = [](HttpRequest const& request) -> std::optional<HttpResponse> {
        if (request.url.ends_with("/v2/mcp"))
            return HttpResponse { 429, {}, "" };
        return std::nullopt;
    };
    auto failed = connector->fetch();
    // When both sides fail, the search's error is reported and the mail's is left out.
    EXPECT_EQ(failed.error(), (SourceError { FailureKind::retry_later, atlassian_rate_limited_text }));
    EXPECT_EQ(connector->status(), jira_status(ConnectorState::error, atlassian_rate_limited_text, true));

    // Without an intercept the fake answers again, so from here on only the mail side fails.
    atlassian.intercept = nullptr;
    atlassian.add_assigned(issue("XYZ-9", "New page"));
    connector->force_fetch();
    auto tickets = connector->fetch();
    ASSERT_TRUE(tickets) << "the tickets come without the mail";
    EXPECT_EQ(ids_of(*tickets), (std::vector<std::string> { "XYZ-9" }));
}

TEST_F(JiraFetch, SignedOutWithTheMailFailingIsTheMailsError)
{
    mail->fail("The mail reader failed to run");
    EXPECT_EQ(connector->fetch().error(),
        (SourceError { FailureKind::retry_later, "The mail reader failed to run" }));
}

TEST_F(JiraFetch, AFetchThatOverlapsASignOutStoresNothing)
{
    sign_in_directly();
    atlassian.add_assigned(issue("XYZ-9", "New page"));
    // Signs out in the middle of the search and still lets the fake answer it. The late result
    // must reach neither the outcome nor the cache.
    atlassian.intercept = [&](HttpRequest const& request) -> std::optional<HttpResponse> {
        // The sign-out ends the session with a request of its own, which has no body.
        if (request.url.ends_with("/v2/mcp") && request.body
            && request.body->find("tools/call") != std::string::npos)
            connector->sign_out();
        return std::nullopt;
    };
    auto outcome = connector->fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(ids_of(*outcome), (std::vector<std::string> { "ABC-1", "burst:ABC:7" }));
    EXPECT_FALSE(account().state.cache);
    EXPECT_FALSE(account().state.last_error);
}

} // namespace
} // namespace zelvo::testing
