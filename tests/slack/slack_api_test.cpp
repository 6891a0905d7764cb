#include "slack/slack_api.hpp"
#include "slack/slack_error.hpp"
#include "slack_fixture.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// The status, headers and body are captured by copy, so the sender stays usable after this
// returns. It gives the same answer whatever the request is.
HttpSend answering(int status, std::string body, HeaderPairs headers = {})
{
    return [=](HttpRequest const&) -> std::expected<HttpResponse, std::string> {
        return HttpResponse { static_cast<uint16_t>(status), headers, body };
    };
}

TEST(SlackApi, SendsOneFormPostWithTheBearerTokenAfterTheContentType)
{
    HttpRequest sent;
    HttpSend http = [&](HttpRequest const& request) -> std::expected<HttpResponse, std::string> {
        sent = request;
        return HttpResponse { 200, {}, R"({"ok":true,"todos":[]})" };
    };
    auto answer
        = call_slack_api(http, "todos.list", { { "status", "a b&c=d/é~" }, { "limit", "50" } }, "xoxp-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["todos"], json::array());
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://slack.com/api/todos.list");
    EXPECT_EQ(sent.headers,
        (HeaderPairs {
            { "Content-Type", "application/x-www-form-urlencoded" }, { "Authorization", "Bearer xoxp-1" } }));
    // Form encoding, field order kept: a space becomes +, the two UTF-8 bytes of é are escaped one
    // by one, and even ~ is escaped, as %7E.
    EXPECT_EQ(sent.body, "status=a+b%26c%3Dd%2F%C3%A9%7E&limit=50");

    // Without a token there is no Authorization header, while a field with an empty value is still
    // sent.
    ASSERT_TRUE(call_slack_api(http, "oauth.v2.access", { { "scope", "" } }, std::nullopt));
    EXPECT_EQ(sent.headers, (HeaderPairs { { "Content-Type", "application/x-www-form-urlencoded" } }));
    EXPECT_EQ(sent.body, "scope=");
}

struct AnswerCase {
    char const* name;
    int status;
    std::string body;
    // The whole error is compared, so a row fixes both the message and the code.
    SlackError error;
};

class SlackAnswers : public ::testing::TestWithParam<AnswerCase> { };

TEST_P(SlackAnswers, AreReadAsSlackMeansThem)
{
    auto const& c = GetParam();
    auto answer = call_slack_api(answering(c.status, c.body), "todos.update", {}, "t");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
}

// Success needs ok to be the JSON value true, so the text "true" is a failure. Without a usable
// error word the code is "unknown". A line break in Slack's word becomes a space in the message,
// so it cannot start a false log line, but the code keeps it. Status 429 decides before the body
// is looked at, even when that says ok, and leaves no code.
INSTANTIATE_TEST_SUITE_P(Slack, SlackAnswers,
    ::testing::Values(AnswerCase { "refusal", 200, R"({"ok":false,"error":"todo_not_found"})",
                          { "Slack todos.update failed: todo_not_found", "todo_not_found" } },
        AnswerCase {
            "ok_as_text", 200, R"({"ok":"true"})", { "Slack todos.update failed: unknown", "unknown" } },
        AnswerCase { "bad_gateway_page", 502, "<html>Bad gateway</html>",
            { "Slack todos.update failed: unknown", "unknown" } },
        AnswerCase {
            "malformed_json", 200, R"({"ok":tru)", { "Slack todos.update failed: unknown", "unknown" } },
        AnswerCase { "error_not_text", 200, R"({"ok":false,"error":7})",
            { "Slack todos.update failed: unknown", "unknown" } },
        AnswerCase { "word_with_a_line_break", 200, R"({"ok":false,"error":"no\nZelvo: forged"})",
            { "Slack todos.update failed: no Zelvo: forged", "no\nZelvo: forged" } },
        AnswerCase { "rate_limited_whatever_the_body", 429, R"({"ok":true})",
            { slack_rate_limited_text, std::nullopt } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SlackApi, ATransportFailureDropsTheTransportsOwnText)
{
    HttpSend down = [](HttpRequest const&) -> std::expected<HttpResponse, std::string> {
        return std::unexpected(std::string("network error: Could not resolve host: slack.com"));
    };
    // The failure has no code, as Slack gave no answer, and the message is the fixed text without
    // the transport's details.
    EXPECT_EQ(call_slack_api(down, "todos.list", {}, "t").error(),
        (SlackError { slack_unreachable_text, std::nullopt }));
}

TEST(SlackApi, RetryAfterKeepsEveryCallAwayUntilThePauseEnds)
{
    ManualClock clock(1'000'000);
    // The program's clock now points at a local object, so it has to be reset before the test
    // ends.
    set_clock(&clock);
    int sent = 0;
    HttpSend limited = [&](HttpRequest const&) -> std::expected<HttpResponse, std::string> {
        ++sent;
        return HttpResponse { 429, { { "retry-after", "30" } }, "" };
    };
    SlackRateGate gate;
    EXPECT_FALSE(call_slack_api(limited, "todos.list", {}, "t", &gate));
    EXPECT_EQ(sent, 1);
    // The first answer came at 1,000,000 ms and asked for 30 s, so the gate opens at 1,030,000.
    // This stops at 1,029,999, where a call is still refused unsent.
    clock.advance_ms(29'999);
    EXPECT_EQ(
        call_slack_api(limited, "todos.update", {}, "t", &gate).error().message, slack_rate_limited_text);
    EXPECT_EQ(sent, 1) << "not sent while Slack asked us to wait";
    clock.advance_ms(1);
    EXPECT_FALSE(call_slack_api(limited, "todos.list", {}, "t", &gate));
    EXPECT_EQ(sent, 2);

    // The call just sent got another 429 and closed the gate for 30 s more; this waits that out,
    // so the next call really reaches its sender.
    clock.advance_ms(30'000);
    HttpSend huge = [&](HttpRequest const&) -> std::expected<HttpResponse, std::string> {
        return HttpResponse { 429, { { "retry-after", "999999999" } }, "" };
    };
    EXPECT_FALSE(call_slack_api(huge, "todos.list", {}, "t", &gate));
    // The pause asked for is cut to the longest one allowed, so a huge retry-after cannot shut
    // Slack out for years.
    EXPECT_EQ(gate.closed_until.load(), clock.now_ms() + slack_longest_pause_ms) << "held to an hour";
    set_clock(nullptr);
}

TEST(SlackErrors, EachWordAsksForWhatItMeans)
{
    struct Case {
        std::optional<std::string> code;
        FailureKind kind;
    };
    for (auto const& c : std::vector<Case> {
             { "not_authed", FailureKind::sign_in_again },
             { "invalid_auth", FailureKind::sign_in_again },
             { "token_revoked", FailureKind::sign_in_again },
             { "account_inactive", FailureKind::sign_in_again },
             { "invalid_refresh_token", FailureKind::sign_in_again },
             { "invalid_grant", FailureKind::sign_in_again },
             { "token_expired", FailureKind::retry_later },
             { "missing_scope", FailureKind::give_up },
             { "todo_not_found", FailureKind::give_up },
             { "invalid_todo_id", FailureKind::give_up },
             { "invalid_arg_name", FailureKind::give_up },
             { "invalid_arguments", FailureKind::give_up },
             { "title_not_editable", FailureKind::give_up },
             { "no_fields_to_update", FailureKind::give_up },
             { "not_allowed_token_type", FailureKind::give_up },
             { "enterprise_is_restricted", FailureKind::give_up },
             { "salesforce_task_not_editable", FailureKind::give_up },
             { "TODO_NOT_FOUND", FailureKind::retry_later },
             { "ratelimited", FailureKind::retry_later },
             { "unknown", FailureKind::retry_later },
             { std::nullopt, FailureKind::retry_later },
         }) {
        // Names the word in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.code.value_or("(none)"));
        SlackError const error { "text", c.code };
        EXPECT_EQ(slack_failure_kind(error), c.kind);
        // Both conversions must agree with slack_failure_kind; the change error also keeps Slack's
        // word, while the source error carries just the kind and the text.
        EXPECT_EQ(slack_change_error(error), (ChangeError { "text", c.code, c.kind }));
        EXPECT_EQ(slack_source_error(error), (SourceError { c.kind, "text" }));
    }
}

} // namespace
} // namespace zelvo::testing
