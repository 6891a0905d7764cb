/*
 * Checks how a stored Slack token is handed out, refreshed, kept and removed, against a fake Slack
 * and a clock that the tests move by hand. Most cases put an entry in the vault, through
 * sign_in_directly or save_slack_token, then ask for a token and compare what came back, which
 * calls the fake counted and what the entry holds afterwards. The order matters: the entry has to
 * be stored before the clock moves or the token is asked for.
 */
#include "slack/slack_tokens.hpp"
#include "slack_fixture.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace zelvo::testing {
namespace {

using nlohmann::json;

class SlackTokens : public SlackTest {
protected:
    std::expected<std::string, SlackError> token() { return slack_access_token(connector->account()); }
};

TEST_F(SlackTokens, ATokenIsRefreshedFromFiveMinutesBeforeItsExpiryAndTheRotationIsStored)
{
    // One millisecond outside the window: with 300'001 ms left the stored token is served without
    // a call, and after the advance below exactly 300'000 ms are left, which already refreshes.
    auto const first = sign_in_directly({ { "expiresAt", slack_now + 300'001 } });
    // Read before the refresh, because the rotation overwrites it and the request must carry this
    // older value.
    auto const refresh = entry()->at("refreshToken").get<std::string>();
    EXPECT_EQ(token(), first);
    EXPECT_EQ(slack.count("oauth.v2.access"), 0);

    slack_clock().advance_ms(1);
    auto const second = token();
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_NE(*second, first);
    auto const call = slack.calls().back();
    EXPECT_EQ(call.fields,
        (FormFields { { "grant_type", "refresh_token" }, { "client_id", FakeSlack::client_id },
            { "refresh_token", refresh } }));
    EXPECT_EQ(call.token, "");
    auto const stored = *entry();
    EXPECT_EQ(stored["accessToken"], *second);
    EXPECT_EQ(stored["refreshToken"], slack.refresh_token()) << "the rotated refresh token";
    // The clock stands at slack_now + 1 when the answer comes; 43'200'000 ms are twelve hours.
    EXPECT_EQ(stored["expiresAt"], slack_now + 1 + 43'200'000);
    EXPECT_EQ(stored["team"], "Acme") << "the sign-in's members stay";
    EXPECT_EQ(stored["userId"], FakeSlack::user_id);
    EXPECT_TRUE(slack.problems().empty());
}

TEST_F(SlackTokens, ATokenWithoutRotationNeverReadsAsExpired)
{
    slack.set_token_lifetime(std::nullopt);
    auto const token_text = slack.issue_token();
    ASSERT_TRUE(save_slack_token(*vault, { { "access_token", token_text } }, json::object()));
    // Null means no expiry at all, unlike 0, which reads as long expired.
    EXPECT_EQ(entry()->at("expiresAt"), nullptr);
    EXPECT_EQ(entry()->at("refreshToken"), nullptr);
    // The LL keeps the product out of int: 400 days are 34'560'000'000 ms.
    slack_clock().advance_ms(400LL * 24 * 3'600'000);
    EXPECT_EQ(token(), token_text);
    EXPECT_EQ(slack.count("oauth.v2.access"), 0);
}

TEST_F(SlackTokens, AnAnswerWithARefreshTokenButNoExpiryRefreshesAtOnce)
{
    ASSERT_TRUE(
        save_slack_token(*vault, { { "access_token", "old" }, { "refresh_token", "r-unknown" } }, nullptr));
    // With a refresh token but no lifetime, the entry is stored as expiring now, so the next
    // request must refresh. The fake does not know "r-unknown", and its refusal reaches the
    // caller.
    EXPECT_EQ(entry()->at("expiresAt"), slack_now);
    auto refused = token();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        (SlackError { "Slack oauth.v2.access failed: invalid_refresh_token", "invalid_refresh_token" }));
}

TEST_F(SlackTokens, TokenExpiredKeepsTheSignInAndTheNextRequestRefreshes)
{
    auto const first = sign_in_directly();
    // Only the expiry is zeroed. The refresh token stays, so the next token() can refresh without
    // a new sign-in.
    handle_slack_auth_error(
        connector->account(), { "Slack todos.list failed: token_expired", "token_expired" });
    ASSERT_TRUE(entry());
    EXPECT_EQ(entry()->at("expiresAt"), 0);
    auto const second = token();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first);
}

TEST_F(SlackTokens, TheWordsOfADeadSignInRemoveItAndOthersLeaveItAlone)
{
    for (auto const* word : { "invalid_auth", "token_revoked", "account_inactive", "invalid_refresh_token",
             "not_authed", "invalid_grant" }) {
        SCOPED_TRACE(word);
        // Each word needs its own sign-in, because the pass before removed the entry.
        sign_in_directly();
        handle_slack_auth_error(connector->account(), { "text", word });
        EXPECT_FALSE(entry());
        EXPECT_FALSE(connector->is_ready());
    }
    sign_in_directly();
    for (auto const& code :
        std::vector<std::optional<std::string>> { "ratelimited", "todo_not_found", std::nullopt })
        handle_slack_auth_error(connector->account(), { "text", code });
    EXPECT_TRUE(connector->is_ready());
}

TEST_F(SlackTokens, ARefreshThatEndsAfterSignOutIsThrownAway)
{
    sign_in_directly({ { "expiresAt", slack_now } });
    // Sign-out lands while Slack answers the refresh.
    auto http = slack.transport();
    SlackCallbacks none;
    // Declared before it is built, so that the transport below can capture it by reference and
    // reach the connector once it is assigned.
    std::shared_ptr<SlackConnector> racing;
    racing = std::make_shared<SlackConnector>(
        FakeSlack::client_id, vault,
        [&](HttpRequest const& request) -> std::expected<HttpResponse, std::string> {
            // Slack answers first and the sign-out follows, so a good refresh result arrives for
            // an entry that is already gone. Storing it would bring the sign-in back.
            auto answer = http(request);
            if (request.url.ends_with("oauth.v2.access"))
                racing->sign_out();
            return answer;
        },
        none);
    auto result = slack_access_token(racing->account());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), slack_not_signed_in());
    EXPECT_FALSE(entry());
}

TEST_F(SlackTokens, CallersThatFindAnExpiringTokenShareOneRefresh)
{
    sign_in_directly({ { "expiresAt", slack_now + 1000 } });
    std::vector<std::string> got(6);
    {
        // The inner scope joins the threads: each jthread joins when the vector is destroyed, so
        // got is complete before it is read.
        std::vector<std::jthread> callers;
        for (std::size_t i = 0; i < got.size(); ++i)
            callers.emplace_back([&, i] { got[i] = token().value_or("failed"); });
    }
    EXPECT_EQ(slack.count("oauth.v2.access"), 1);
    for (auto const& one : got)
        EXPECT_EQ(one, got[0]);
    // Six equal "failed" strings would pass the loop above; this rules them out.
    EXPECT_TRUE(slack.token_live(got[0]));
}

TEST_F(SlackTokens, NoStoredTokenIsNotSignedIn)
{
    EXPECT_EQ(token().error(), slack_not_signed_in());
    // An access token of the wrong type counts as no token.
    ASSERT_TRUE(set_vault_entry(*vault, "slack", json { { "accessToken", 5 } }));
    EXPECT_EQ(token().error(), slack_not_signed_in());
    EXPECT_FALSE(connector->is_ready());
}

TEST_F(SlackTokens, TheReplyScanScopesMustAllBeGrantedAsWrittenAndTheSwitchOn)
{
    std::string all;
    for (auto const* scope : slack_reply_scan_scopes)
        all += std::string(scope) + ",";
    all += "todos:read,todos:write";
    // Same scopes, but with a space after each comma, so those after the first no longer match as
    // written.
    std::string spaced;
    for (auto const* scope : slack_reply_scan_scopes)
        spaced += std::string(scope) + ", ";
    make_connector(FakeSlack::client_id, true);
    sign_in_directly({ { "scope", all } });
    EXPECT_TRUE(slack_scopes_granted(connector->account()));
    sign_in_directly({ { "scope", spaced } });
    EXPECT_FALSE(slack_scopes_granted(connector->account()));
    make_connector(FakeSlack::client_id, false);
    sign_in_directly({ { "scope", all } });
    EXPECT_FALSE(slack_scopes_granted(connector->account()));
}

} // namespace
} // namespace zelvo::testing
