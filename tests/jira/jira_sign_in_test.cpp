/*
 * Follows the sign-in from discovery and client registration through the browser page and the code
 * exchange to the stored tokens, and back again through sign-out. The real connector does the
 * work, the fake Atlassian answers, and the fixture's browser function completes the redirect. The
 * tokens and the client are separate vault entries, so one can be dropped while the other stays.
 * Some tests break a single step with an intercept, others sign out while a step is running, and
 * then they check what the vault still holds.
 */
#include "jira/atlassian_endpoints.hpp"
#include "jira_fixture.hpp"
#include "support/fake_slack.hpp"

#include <atomic>
#include <thread>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// The test plays the browser: it visits the authorization page and follows
// the redirect to the loopback listener.
class JiraSignIn : public JiraTest {
protected:
    void SetUp() override
    {
        JiraTest::SetUp();
        // Runs inside the sign-in. The visit gets a thread of its own, so this function returns at
        // once and the sign-in can go on to receive the redirect.
        browser = [this](std::string const& url) {
            auto redirect = atlassian.authorize(url);
            ASSERT_TRUE(redirect) << redirect.error();
            visits.emplace_back([target = *redirect] { (void)loopback_get(target); });
        };
        ConnectorStatus mail_status;
        mail_status.state = ConnectorState::ready;
        mail->set_status(mail_status);
    }

    void TearDown() override
    {
        // Joins the visits before the base drops the connector they talk to.
        visits.clear();
        JiraTest::TearDown();
    }

    std::vector<std::jthread> visits;
};

TEST_F(JiraSignIn, TheFirstSignInRegistersAClientAndStoresTheTokens)
{
    EXPECT_EQ(connector->status(),
        jira_status(ConnectorState::ready,
            "Mentions from your mail · sign in with Atlassian for assigned tickets", false));
    auto signed_in = connector->sign_in();
    ASSERT_TRUE(signed_in) << signed_in.error();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(atlassian.problems().empty()) << atlassian.problems().front();
    EXPECT_EQ(atlassian.registrations(), 1);
    auto const client = vault_entry(*vault, "jira-client");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->at("clientId"), "client-1");
    auto stored = *entry();
    EXPECT_TRUE(atlassian.token_live(stored["accessToken"].get<std::string>()));
    EXPECT_EQ(stored["clientId"], "client-1");
    EXPECT_EQ(stored["accountId"], FakeAtlassian::account_id);
    EXPECT_EQ(stored["name"], "Ana Lima");
    // Indexing a missing member of this copy gives null: the redirect is kept with the client and
    // not with the tokens.
    EXPECT_EQ(stored["redirect"], nullptr);
    // The listener uses one of two fixed ports, and the client is registered for the one in use.
    auto const redirect = client->at("redirect").get<std::string>();
    EXPECT_TRUE(redirect == "http://localhost:42683/atlassian/callback"
        || redirect == "http://localhost:53683/atlassian/callback")
        << redirect;
    ASSERT_EQ(opened.size(), 1u);
    // %3A is a colon and + a space. The & at both ends makes the check cover the whole scope list.
    EXPECT_NE(
        opened[0].find("&scope=read%3Ame+read%3Aaccount+offline_access+read%3Ajira%3Aagent-interface+search%"
                       "3Ajira%3Aagent-interface&"),
        std::string::npos)
        << opened[0];
    // Asks the next fetch to search at once instead of waiting for the interval.
    EXPECT_TRUE(account().state.force);
    EXPECT_EQ(connector->status(),
        jira_status(ConnectorState::connected, "Signed in as Ana Lima · Mentions from your mail", true));

    // A second sign-in on the same port reuses the client.
    ASSERT_TRUE(connector->sign_in());
    EXPECT_EQ(atlassian.registrations(), 1);
    // The second sign-in uses the endpoints remembered from the first, so the metadata was read
    // once.
    EXPECT_EQ(
        atlassian.count("GET https://mcp.atlassian.com/.well-known/oauth-protected-resource/v2/mcp"), 1);
}

TEST_F(JiraSignIn, AClientRegisteredForAnotherRedirectIsReplaced)
{
    // The stored client is bound to port 53683, and the test expects the sign-in to listen on the
    // other one. A client is valid for its own redirect, so a new one has to be registered.
    ASSERT_TRUE(set_vault_entry(*vault, "jira-client",
        json { { "clientId", "client-old" }, { "redirect", "http://localhost:53683/atlassian/callback" } }));
    ASSERT_TRUE(connector->sign_in());
    EXPECT_EQ(atlassian.registrations(), 1);
    EXPECT_EQ(vault_entry(*vault, "jira-client")->at("clientId"), "client-1");
}

TEST_F(JiraSignIn, ARefusedRegistrationStopsTheSignIn)
{
    atlassian.intercept = [](HttpRequest const& request) -> std::optional<HttpResponse> {
        if (request.url.ends_with("/v1/register"))
            return HttpResponse { 400, {}, R"({"error":"invalid_redirect_uri"})" };
        return std::nullopt;
    };
    EXPECT_EQ(connector->sign_in().error(), "Atlassian did not register Zelvo (invalid_redirect_uri)");
    // Registration comes before the browser, so a refusal opens no page.
    EXPECT_TRUE(opened.empty());
    // Status 201 is not enough: the client id must be text. The answer holds no error code, so the
    // message has no brackets.
    EXPECT_EQ(read_registration_answer(201, R"({"client_id":5})").error().message,
        "Atlassian did not register Zelvo");
}

TEST_F(JiraSignIn, AFailedUserInfoKeepsTheTokens)
{
    atlassian.user_info = "not an object";
    // Picks the user info call by the tool's name in the body and answers it with a tool error;
    // all other requests reach the fake.
    atlassian.intercept = [](HttpRequest const& request) -> std::optional<HttpResponse> {
        if (request.body && request.body->find("atlassianUserInfo") != std::string::npos)
            return HttpResponse {
                200, { { "content-type", "application/json" } },
                R"({"jsonrpc":"2.0","id":2,"result":{"isError":true,"content":[{"type":"text","text":"no scope"}]}})"
            };
        return std::nullopt;
    };
    EXPECT_EQ(connector->sign_in().error(), "Atlassian could not say who you are: no scope");
    // The tokens are stored before the name is asked for, so the entry is there but has no name.
    ASSERT_TRUE(entry());
    EXPECT_EQ(entry()->at("clientId"), "client-1");
    EXPECT_FALSE(entry()->contains("name"));
}

TEST_F(JiraSignIn, TheAccountIsReadFromTheFirstMemberThatIsText)
{
    // The number 5 is passed over and the next member, id, is taken. The name of 150 letters is
    // cut to 100.
    atlassian.user_info = { { "accountId", 5 }, { "id", "id-7" }, { "displayName", std::string(150, 'n') } };
    ASSERT_TRUE(connector->sign_in());
    EXPECT_EQ(entry()->at("accountId"), "id-7");
    EXPECT_EQ(entry()->at("name"), std::string(100, 'n'));
    // With nothing to read, the id is empty and the name falls back to a general phrase.
    atlassian.user_info = json::object();
    ASSERT_TRUE(connector->sign_in());
    EXPECT_EQ(entry()->at("accountId"), "");
    EXPECT_EQ(entry()->at("name"), "your Atlassian account");
}

TEST_F(JiraSignIn, ASecondSignInIsRefusedWhileTheFirstWaitsAndCancelEndsIt)
{
    std::atomic<bool> waiting { false };
    // Notes that the page was opened but never visits it, so the first sign-in keeps waiting.
    browser = [&](std::string const&) { waiting = true; };
    std::expected<void, std::string> first;
    std::thread running([&] { first = connector->sign_in(); });
    // Once the page is open the first sign-in is under way, so the second one is sure to meet it.
    while (!waiting)
        std::this_thread::yield();
    EXPECT_EQ(connector->status().state, ConnectorState::signing_in);
    EXPECT_EQ(connector->sign_in().error(), "Already signing in: finish in your browser");
    connector->sign_out();
    // The result is written by the other thread and may be read only after the join.
    running.join();
    EXPECT_EQ(first.error(), "Sign-in cancelled");
    EXPECT_FALSE(entry());
}

TEST_F(JiraSignIn, ASignOutDuringTheCodeExchangeStoresNothing)
{
    // Signs out just before the fake answers the exchange. The tokens still arrive, but must not
    // be stored for a user who has left.
    atlassian.intercept = [&](HttpRequest const& request) -> std::optional<HttpResponse> {
        if (request.url.ends_with("/v1/token"))
            connector->sign_out();
        return std::nullopt;
    };
    EXPECT_EQ(connector->sign_in().error(), "Sign-in cancelled");
    EXPECT_FALSE(entry());
}

TEST_F(JiraSignIn, SignOutForgetsAtOnceAndRevokesTheRefreshToken)
{
    sign_in_directly();
    // Read now, because signing out deletes the entry.
    auto refresh = entry()->at("refreshToken").get<std::string>();
    // A sign-in stored directly skips discovery, and without the endpoints there would be no
    // address for the revocation.
    ASSERT_TRUE(discover_atlassian_endpoints(account()));
    // One cached item, hence the singular "1 assigned ticket" in the detail.
    account().state.cache = JiraCache { { mail_item("A-1", "x") }, jira_now, {} };
    EXPECT_EQ(connector->status().detail, "Ana Lima: 1 assigned ticket · Mentions from your mail");
    connector->sign_out();
    // The second sign-out finds no entry and must not send a second revocation.
    connector->sign_out();
    EXPECT_FALSE(entry());
    EXPECT_FALSE(account().state.cache);
    EXPECT_TRUE(account().state.endpoints) << "kept for the next sign-in";
    connector.reset(); // joins the revocation
    auto revoked = atlassian.revocations();
    ASSERT_EQ(revoked.size(), 1u);
    EXPECT_EQ(revoked[0],
        (AtlassianFields {
            { "token", refresh }, { "token_type_hint", "refresh_token" }, { "client_id", "client-0" } }));
}

TEST_F(JiraSignIn, WithoutARevocationEndpointOrRefreshTokenNothingIsSent)
{
    sign_in_directly({ { "refreshToken", nullptr } });
    connector->sign_out();
    atlassian.metadata.erase("revocation_endpoint");
    // A new connector remembers no endpoints, so it cannot use a revocation address from before
    // the change.
    make_connector();
    sign_in_directly();
    connector->sign_out();
    // Waits for background work, so that the empty list below is final.
    connector.reset();
    EXPECT_TRUE(atlassian.revocations().empty());
    EXPECT_FALSE(entry());
}

TEST_F(JiraSignIn, TheMailSidesErrorLeadsTheDetail)
{
    ConnectorStatus broken;
    broken.state = ConnectorState::error;
    broken.detail = "The mail reader failed to run";
    mail->set_status(broken);
    // The mail's error decides the state and comes first, while the hint to sign in stays behind
    // it.
    EXPECT_EQ(connector->status(),
        jira_status(ConnectorState::error,
            "Mentions: The mail reader failed to run · sign in with Atlassian for assigned tickets", false));
}

} // namespace
} // namespace zelvo::testing
