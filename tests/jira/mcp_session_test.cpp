/*
 * Exercises the MCP session, the reading of its answers and the token refresh against a fake
 * Atlassian held by the fixture. A typical test signs in, makes one call, then checks the returned
 * value or error together with the requests the fake recorded. Setting `atlassian.intercept` lets
 * a test answer a request itself, while returning nullopt leaves that request to the fake.
 * Intercepted requests are still recorded, so request counts hold in both cases. Sign-in has to
 * come first wherever a call needs a token, and the vault entry it leaves is what the refresh
 * tests read back.
 */
#include "jira/atlassian_endpoints.hpp"
#include "jira/mcp_session.hpp"
#include "jira_fixture.hpp"

#include <thread>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// The content type defaults to JSON, so only the event-stream test passes headers of its own.
HttpResponse reply(
    int status, std::string body, HeaderPairs headers = { { "content-type", "application/json" } })
{
    return HttpResponse { static_cast<uint16_t>(status), std::move(headers), std::move(body) };
}

json message_of(HttpRequest const& request)
{
    // A request without a body parses to JSON null; an empty string here would make the parser
    // throw.
    return json::parse(request.body.value_or("null"));
}

class McpSessionTest : public JiraTest {
protected:
    // Keeps only requests to the MCP endpoint, in the order sent. Token requests go to another
    // URL, so they never disturb the counts or the indexes used below.
    std::vector<HttpRequest> mcp_requests()
    {
        std::vector<HttpRequest> found;
        for (auto const& request : atlassian.requests()) {
            if (request.url == "https://mcp.atlassian.com/v2/mcp")
                found.push_back(request);
        }
        return found;
    }
};

TEST_F(McpSessionTest, OpensASessionThenCallsTheToolWithItsHeaders)
{
    auto token = sign_in_directly();
    auto answer = call_mcp_tool(account(), "atlassianUserInfo", json::object());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, atlassian.user_info);
    auto sent = mcp_requests();
    // One tool call on a fresh session costs three requests: initialize, the initialized
    // notification, then the call itself.
    ASSERT_EQ(sent.size(), 3u);
    // Compared as text, so the key order counts: nlohmann::json writes object keys sorted, which
    // puts "id" before "jsonrpc".
    EXPECT_EQ(sent[0].body,
        R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"Zelvo","version":"0.1.0"},"protocolVersion":"2025-06-18"}})");
    // The whole list is compared, order included. It holds no Mcp-Session-Id, because no session
    // exists until this request is answered.
    EXPECT_EQ(sent[0].headers,
        (HeaderPairs { { "Content-Type", "application/json" },
            { "Accept", "application/json, text/event-stream" }, { "Authorization", "Bearer " + token },
            { "MCP-Protocol-Version", "2025-06-18" } }));
    EXPECT_EQ(sent[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(message_of(sent[2])["id"], 2) << "a notification takes no id";
    EXPECT_EQ(sent[2].headers.back().first, "Mcp-Session-Id");
    EXPECT_TRUE(atlassian.problems().empty());

    // The second call reuses the session and adds only its own request, so the total goes from 3
    // to 4.
    ASSERT_TRUE(call_mcp_tool(account(), "atlassianUserInfo", json::object()));
    EXPECT_EQ(mcp_requests().size(), 4u) << "the session is kept";
}

TEST_F(McpSessionTest, AnEndedSessionIsOpenedAgainOnceAndASecondEndIsTheAnswer)
{
    sign_in_directly();
    ASSERT_TRUE(call_mcp_tool(account(), "atlassianUserInfo", json::object()));
    atlassian.end_sessions();
    // The caller does not notice the ended session: the call still succeeds, and the second
    // initialize shows that a new session was opened for it.
    ASSERT_TRUE(call_mcp_tool(account(), "atlassianUserInfo", json::object()));
    EXPECT_EQ(atlassian.count("mcp initialize"), 2);

    int ended = 0;
    // Only tools/call is refused. Initialize still reaches the fake, so reopening the session
    // works and the repeated call is what fails.
    atlassian.intercept = [&](HttpRequest const& request) -> std::optional<HttpResponse> {
        if (message_of(request).value("method", "") == "tools/call") {
            ++ended;
            return reply(404, "");
        }
        return std::nullopt;
    };
    auto answer = call_mcp_tool(account(), "atlassianUserInfo", json::object());
    EXPECT_EQ(answer.error(), (AtlassianError { atlassian_session_ended_text, std::nullopt, false, true }));
    // The first 404 comes on the kept session and leads to the third initialize; the second comes
    // on the new session and is returned as the error instead of starting another round.
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(atlassian.count("mcp initialize"), 3);
}

TEST_F(McpSessionTest, A404WithoutASessionIsAPlainStatusAndIsNotRepeated)
{
    sign_in_directly();
    // Even initialize gets the 404, so there is no session that could have ended. The single
    // recorded request shows that nothing was repeated.
    atlassian.intercept = [](HttpRequest const&) -> std::optional<HttpResponse> { return reply(404, ""); };
    EXPECT_EQ(
        call_mcp_tool(account(), "x", json::object()).error(), atlassian_failure("Atlassian answered 404"));
    EXPECT_EQ(mcp_requests().size(), 1u);
}

TEST_F(McpSessionTest, StatusesBecomeTheirMessages)
{
    sign_in_directly();
    struct Case {
        int status;
        AtlassianError error;
    };
    for (auto const& c : { Case { 401, atlassian_signed_out(atlassian_signed_out_text) },
             Case { 429, atlassian_failure(atlassian_rate_limited_text) },
             Case { 503, atlassian_failure("Atlassian answered 503") } }) {
        // The body is valid JSON in all three cases, so the error can only come from the status.
        atlassian.intercept
            = [&](HttpRequest const&) -> std::optional<HttpResponse> { return reply(c.status, "{}"); };
        EXPECT_EQ(mcp_request(account(), "tools/list", std::nullopt, false).error(), c.error) << c.status;
    }
    atlassian.intercept = [](HttpRequest const&) -> std::optional<HttpResponse> {
        return reply(200,
            R"({"jsonrpc":"2.0","id":4,"error":{"code":-1,"message":")" + std::string(200, 'm') + "\"}}");
    };
    // The server's 200 characters are cut to 120, and the "Atlassian: " in front is not counted in
    // that limit.
    EXPECT_EQ(mcp_request(account(), "tools/list", std::nullopt, false).error(),
        atlassian_failure("Atlassian: " + std::string(120, 'm')));
    // A good status with a body that is not JSON gives the general error, without quoting the
    // body.
    atlassian.intercept
        = [](HttpRequest const&) -> std::optional<HttpResponse> { return reply(200, "<html>"); };
    EXPECT_EQ(mcp_request(account(), "tools/list", std::nullopt, false).error(), unexpected_answer_error());
}

TEST_F(McpSessionTest, AnEventStreamAnswerIsTheEventWithThisRequestsId)
{
    sign_in_directly();
    atlassian.intercept = [](HttpRequest const& request) -> std::optional<HttpResponse> {
        // The id is copied from the request, because the answer is picked out of the stream by it.
        auto id = message_of(request)["id"].get<int>();
        // The first event is a notification without an id and must be passed over. The second
        // spreads one JSON object over two data lines, which have to be joined before parsing. The
        // CRLF line ends and the mixed-case type with a charset are part of the test.
        return reply(200,
            "event: message\r\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\r\n\r\n"
            "data: {\"jsonrpc\":\"2.0\",\"id\":"
                + std::to_string(id) + ",\r\ndata:  \"result\":{\"ok\":1}}\r\n\r\n",
            { { "content-type", "Text/Event-Stream; charset=utf-8" } });
    };
    auto answer = mcp_request(account(), "tools/list", std::nullopt, false);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, (json { { "ok", 1 } }));

    // An event whose id differs from the one asked for is no answer, and neither is one with the
    // negated id.
    EXPECT_FALSE(read_event_stream("data: {\"id\":2,\"result\":1}\n\n", 3));
    EXPECT_FALSE(read_event_stream("data: {\"id\":-3}\n\n", 3));
    EXPECT_TRUE(is_event_stream("TEXT/EVENT-STREAM"));
    EXPECT_EQ(find_content_type({ { "Content-Typ", "x" }, { "CONTENT-TYPE", "y" } }), "y");
}

TEST_F(McpSessionTest, ToolAnswersAreUnpacked)
{
    // The text parts `{"a":` and `1}` are joined across the image part between them and then
    // parsed as one JSON value.
    EXPECT_EQ(
        *read_tool_result("t",
            json::parse(
                R"({"content":[{"type":"text","text":"{\"a\":"},{"type":"image","text":"x"},{"type":"text","text":"1}"}]})")),
        (json { { "a", 1 } }));
    // structuredContent takes precedence; the text "no" would not even parse as JSON.
    EXPECT_EQ(*read_tool_result("t",
                  json::parse(R"({"structuredContent":{"b":2},"content":[{"type":"text","text":"no"}]})")),
        (json { { "b", 2 } }));
    EXPECT_EQ(
        read_tool_result("t", json::parse(R"({"content":[{"type":"text","text":"plain words"}]})")).error(),
        unexpected_answer_error());
    json failed { { "isError", true },
        { "content", { { { "type", "text" }, { "text", std::string(300, 'e') } } } } };
    // The opening words depend on the tool's name, and the tool's own text is again cut to 120
    // characters.
    EXPECT_EQ(read_tool_result("searchJiraIssuesUsingJql", failed).error(),
        atlassian_failure("Atlassian could not search Jira: " + std::string(120, 'e')));
    EXPECT_EQ(read_tool_result("atlassianUserInfo", failed).error(),
        atlassian_failure("Atlassian could not say who you are: " + std::string(120, 'e')));
}

TEST_F(McpSessionTest, ATokenIsRefreshedWithinFiveMinutesOfItsExpiry)
{
    // One millisecond more than five minutes remains, so the stored token is returned and no token
    // request is sent.
    auto const old = sign_in_directly({ { "expiresAt", jira_now + 300'001 } });
    ASSERT_TRUE(atlassian_access_token(account()));
    EXPECT_EQ(atlassian.count("POST https://cf.mcp.atlassian.com/v1/token"), 0);
    EXPECT_EQ(*atlassian_access_token(account()), old);

    // Exactly 300'000 ms remaining already counts as expiring: the limit itself belongs to the
    // refresh side.
    sign_in_directly({ { "expiresAt", jira_now + 300'000 } });
    auto fresh = atlassian_access_token(account());
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_EQ(atlassian.count("POST https://cf.mcp.atlassian.com/v1/token"), 1);
    EXPECT_TRUE(atlassian.token_live(*fresh));
    EXPECT_EQ(entry()->at("accessToken"), *fresh);
    EXPECT_EQ(entry()->at("expiresAt"), jira_now + 3'600'000);
    EXPECT_EQ(entry()->at("name"), "Ana Lima") << "the rest of the entry stays";
}

TEST_F(McpSessionTest, TwoCallersWithAnExpiringTokenRefreshOnce)
{
    sign_in_directly({ { "expiresAt", jira_now } });
    std::expected<std::string, AtlassianError> first, second;
    {
        // Both threads are joined at the closing brace, so the results may be read after it
        // without locking.
        std::jthread a([&] { first = atlassian_access_token(account()); });
        std::jthread b([&] { second = atlassian_access_token(account()); });
    }
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(atlassian.count("POST https://cf.mcp.atlassian.com/v1/token"), 1);
}

TEST_F(McpSessionTest, ADeadRefreshTokenOrNoneSignsOut)
{
    // An expiry of 0 lies in the past and forces a refresh, which the revoked refresh token then
    // fails.
    sign_in_directly({ { "expiresAt", 0 } });
    atlassian.revoke_refresh_tokens();
    EXPECT_EQ(atlassian_access_token(account()).error(), atlassian_signed_out(atlassian_signed_out_text));
    // With no refresh token stored, the result is the same signed-out error.
    ASSERT_TRUE(set_vault_entry(*vault, "jira", json { { "accessToken", "a" }, { "expiresAt", 0 } }));
    EXPECT_EQ(atlassian_access_token(account()).error(), atlassian_signed_out(atlassian_signed_out_text));
    // An access token that is not a string counts as never having signed in, which has a different
    // text.
    ASSERT_TRUE(set_vault_entry(*vault, "jira", json { { "accessToken", 1 } }));
    EXPECT_EQ(atlassian_access_token(account()).error(), atlassian_signed_out(atlassian_not_signed_in_text));
}

TEST_F(McpSessionTest, ASignOutDuringTheRefreshKeepsTheNewTokenOut)
{
    sign_in_directly({ { "expiresAt", 0 } });
    atlassian.intercept = [&](HttpRequest const& request) -> std::optional<HttpResponse> {
        if (!request.url.ends_with("/v1/token"))
            return std::nullopt;
        // The sign-out happens while the refresh waits for its answer. The answer that follows is
        // a success, so the refresh has to notice the sign-out itself and drop the "late" token;
        // writing it would bring the entry back.
        connector->sign_out();
        return reply(200, R"({"access_token":"late","refresh_token":"late-r"})");
    };
    EXPECT_EQ(atlassian_access_token(account()).error(), atlassian_signed_out(signed_out_text));
    EXPECT_FALSE(entry());
}

} // namespace
} // namespace zelvo::testing
