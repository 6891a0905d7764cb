#include "jira/atlassian_endpoints.hpp"
#include "jira_fixture.hpp"

#include <gmock/gmock.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

struct AddressCase {
    char const* name;
    char const* url;
    char const* normalised; // empty: refused
};

class AtlassianAddress : public ::testing::TestWithParam<AddressCase> { };

TEST_P(AtlassianAddress, OnlyHttpsOnTheDefaultPortOfTheTwoHostsIsTrusted)
{
    AtlassianHosts const hosts { "mcp.atlassian.com", "cf.mcp.atlassian.com" };
    auto checked = check_atlassian_address(hosts, GetParam().url);
    if (*GetParam().normalised) {
        ASSERT_TRUE(checked) << GetParam().url;
        EXPECT_EQ(*checked, GetParam().normalised);
    } else {
        ASSERT_FALSE(checked) << *checked;
        EXPECT_EQ(checked.error(), atlassian_failure(atlassian_untrusted_text));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AtlassianAddress,
    ::testing::Values(
        AddressCase { "McpHost", "https://mcp.atlassian.com/v2/mcp", "https://mcp.atlassian.com/v2/mcp" },
        AddressCase { "CapitalsAndPort443", "HTTPS://MCP.Atlassian.COM:443/v2/mcp",
            "https://mcp.atlassian.com/v2/mcp" },
        AddressCase { "AuthHostBare", "https://cf.mcp.atlassian.com", "https://cf.mcp.atlassian.com/" },
        AddressCase { "OtherPort", "https://mcp.atlassian.com:8443/v2/mcp", "" },
        AddressCase { "PlainHttp", "http://mcp.atlassian.com/v2/mcp", "" },
        AddressCase { "ForeignHost", "https://evil.example/v2/mcp", "" },
        AddressCase { "SubdomainOfAHost", "https://x.mcp.atlassian.com/", "" },
        AddressCase { "IpAddress", "https://127.0.0.1/v2/mcp", "" },
        AddressCase { "Ipv6Address", "https://[::1]/v2/mcp", "" }, AddressCase { "Empty", "", "" },
        AddressCase { "NotAUrl", "mcp.atlassian.com/v2/mcp", "" }),
    [](auto const& info) { return std::string(info.param.name); });

class AtlassianDiscovery : public JiraTest { };

TEST_F(AtlassianDiscovery, FindsTheEndpointsOnceAndKeepsThem)
{
    auto endpoints = discover_atlassian_endpoints(account());
    ASSERT_TRUE(endpoints) << endpoints.error().message;
    EXPECT_EQ((*endpoints)["token_endpoint"], "https://cf.mcp.atlassian.com/v1/token");
    EXPECT_EQ((*endpoints)["code_challenge_methods_supported"], json { "S256" })
        << "other members pass through";
    ASSERT_TRUE(discover_atlassian_endpoints(account()));
    EXPECT_EQ(atlassian.calls(),
        (std::vector<std::string> {
            "GET https://mcp.atlassian.com/.well-known/oauth-protected-resource/v2/mcp",
            "GET https://cf.mcp.atlassian.com/.well-known/oauth-authorization-server" }));
}

TEST_F(AtlassianDiscovery, AnIssuerWithAPathIsLookedUpInBothForms)
{
    atlassian.protected_resource["authorization_servers"] = { "https://cf.mcp.atlassian.com/tenant/" };
    std::vector<std::string> asked;
    atlassian.intercept = [&](HttpRequest const& request) -> std::optional<HttpResponse> {
        asked.push_back(request.url);
        if (request.url.find("tenant") != std::string::npos)
            return HttpResponse { 404, {}, "" };
        return std::nullopt;
    };
    auto endpoints = discover_atlassian_endpoints(account());
    EXPECT_EQ(endpoints.error(), atlassian_failure("Atlassian answered 404"));
    EXPECT_THAT(asked,
        ::testing::ElementsAre(::testing::_,
            "https://cf.mcp.atlassian.com/.well-known/oauth-authorization-server/tenant",
            "https://cf.mcp.atlassian.com/tenant/.well-known/oauth-authorization-server"));
    EXPECT_EQ(authorization_metadata_urls("https://cf.mcp.atlassian.com/"),
        (std::vector<std::string> { "https://cf.mcp.atlassian.com/.well-known/oauth-authorization-server",
            "https://cf.mcp.atlassian.com/.well-known/oauth-authorization-server" }));
}

TEST_F(AtlassianDiscovery, AMisleadingDocumentIsRefusedAndNothingIsKept)
{
    struct Case {
        std::function<void(FakeAtlassian&)> mislead;
        std::string why;
    };
    std::vector<Case> const cases {
        { [](FakeAtlassian& a) {
             a.protected_resource["authorization_servers"] = { "http://cf.mcp.atlassian.com" };
         },
            "an http issuer" },
        { [](FakeAtlassian& a) {
             a.protected_resource["authorization_servers"] = { "https://cf.mcp.atlassian.com:444" };
         },
            "an issuer on another port" },
        { [](FakeAtlassian& a) { a.protected_resource["authorization_servers"] = { "https://127.0.0.1" }; },
            "an issuer at an IP address" },
        { [](FakeAtlassian& a) {
             a.protected_resource["authorization_servers"] = { "https://auth.evil.example" };
         },
            "a foreign issuer" },
        { [](FakeAtlassian& a) { a.protected_resource = "not an object"; }, "no issuer" },
        { [](FakeAtlassian& a) { a.metadata["token_endpoint"] = "http://cf.mcp.atlassian.com/v1/token"; },
            "an http token endpoint" },
        { [](FakeAtlassian& a) {
             a.metadata["authorization_endpoint"] = "https://mcp.atlassian.com:8443/authorize";
         },
            "an authorization endpoint on another port" },
        { [](FakeAtlassian& a) { a.metadata["registration_endpoint"] = "https://10.0.0.1/register"; },
            "a registration endpoint at an IP address" },
        { [](FakeAtlassian& a) { a.metadata["revocation_endpoint"] = "https://evil.example/revoke"; },
            "a revocation endpoint on a foreign host" },
        { [](FakeAtlassian& a) { a.metadata.erase("registration_endpoint"); }, "no registration endpoint" },
        { [](FakeAtlassian& a) { a.metadata["token_endpoint"] = 7; }, "a token endpoint that is no text" },
    };
    for (auto const& c : cases) {
        FakeAtlassian fake;
        c.mislead(fake);
        JiraAccount misled;
        misled.hosts = { FakeAtlassian::mcp_host, FakeAtlassian::auth_host };
        misled.http = fake.transport();
        auto found = discover_atlassian_endpoints(misled);
        ASSERT_FALSE(found) << c.why;
        EXPECT_EQ(found.error(), atlassian_failure(atlassian_untrusted_text)) << c.why;
        EXPECT_FALSE(misled.state.endpoints) << c.why;
        for (auto const& request : fake.requests())
            EXPECT_TRUE(check_atlassian_address(misled.hosts, request.url)) << c.why << ": " << request.url;
    }
}

TEST_F(AtlassianDiscovery, WithoutARevocationEndpointDiscoverySucceeds)
{
    atlassian.metadata.erase("revocation_endpoint");
    EXPECT_TRUE(discover_atlassian_endpoints(account()));
}

TEST_F(AtlassianDiscovery, ATransportFailureDropsItsOwnText)
{
    JiraAccount offline;
    offline.hosts = { FakeAtlassian::mcp_host, FakeAtlassian::auth_host };
    offline.http = [](HttpRequest const&) -> std::expected<HttpResponse, std::string> {
        return std::unexpected(std::string("network error: secret detail"));
    };
    EXPECT_EQ(discover_atlassian_endpoints(offline).error(), atlassian_failure(atlassian_unreachable_text));
}

struct TokenAnswerCase {
    char const* name;
    int status;
    char const* body;
    char const* message; // empty: accepted
    std::optional<std::string> code;
};

class TokenAnswer : public ::testing::TestWithParam<TokenAnswerCase> { };

TEST_P(TokenAnswer, IsTheWholeAnswerOrARefusalWithTheServersWord)
{
    auto const& c = GetParam();
    auto answer = read_token_answer(c.status, c.body);
    if (!*c.message) {
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(*answer, json::parse(c.body));
        return;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (AtlassianError { c.message, c.code, false, false }));
}

std::string const long_word(80, 'w');
std::string const long_body = R"({"error":")" + long_word + R"("})";
std::string const long_message = "Atlassian sign-in failed (" + long_word.substr(0, 60) + ")";

INSTANTIATE_TEST_SUITE_P(Cases, TokenAnswer,
    ::testing::Values(
        TokenAnswerCase { "Accepted", 200, R"({"access_token":"a","expires_in":10})", "", std::nullopt },
        TokenAnswerCase {
            "NumberToken", 200, R"({"access_token":5})", "Atlassian sign-in failed", std::nullopt },
        TokenAnswerCase { "InvalidGrant", 400, R"({"error":"invalid_grant"})",
            "Atlassian sign-in failed (invalid_grant)", "invalid_grant" },
        TokenAnswerCase { "LongWord", 400, long_body.c_str(), long_message.c_str(), long_word },
        TokenAnswerCase { "TokenWithServerError", 500, R"({"access_token":"a"})", "Atlassian sign-in failed",
            std::nullopt },
        TokenAnswerCase { "NotJson", 200, "<html>", "Atlassian sign-in failed", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AtlassianTokenErrors, TheDeadGrantWordsSignOut)
{
    for (auto const* word : { "invalid_grant", "invalid_client", "unauthorized_client" }) {
        EXPECT_EQ(atlassian_token_error({ "x", word, false, false }),
            atlassian_signed_out(atlassian_signed_out_text));
    }
    AtlassianError const other { "Atlassian sign-in failed (server_error)", "server_error", false, false };
    EXPECT_EQ(atlassian_token_error(other), other);
    EXPECT_EQ(jira_source_error(atlassian_signed_out("x")).kind, FailureKind::sign_in_again);
    EXPECT_EQ(jira_source_error(other).kind, FailureKind::retry_later);
}

class AtlassianTokenSave : public JiraTest { };

TEST_F(AtlassianTokenSave, MergesTheAnswerAndKeepsTheRefreshTokenWhenNoneCame)
{
    ASSERT_TRUE(set_vault_entry(*vault, "jira", json { { "refreshToken", "r1" }, { "name", "Ana" } }));
    ASSERT_TRUE(
        save_atlassian_token(*vault, json { { "access_token", "a2" } }, json { { "clientId", "c" } }));
    EXPECT_EQ(*entry(),
        (json { { "accessToken", "a2" }, { "refreshToken", "r1" }, { "expiresAt", jira_now + 3'600'000 },
            { "clientId", "c" }, { "name", "Ana" } }));
    ASSERT_TRUE(save_atlassian_token(*vault,
        json { { "access_token", "a3" }, { "refresh_token", "r3" }, { "expires_in", 60.9 } }, nullptr));
    EXPECT_EQ(entry()->at("refreshToken"), "r3");
    EXPECT_EQ(entry()->at("expiresAt"), jira_now + 60'000);
    ASSERT_TRUE(
        save_atlassian_token(*vault, json { { "access_token", "a4" }, { "expires_in", 1e300 } }, nullptr));
    EXPECT_EQ(entry()->at("expiresAt"), std::numeric_limits<int64_t>::max());
}

TEST_F(AtlassianTokenSave, AStoredEntryOfAnotherTypeIsReplaced)
{
    ASSERT_TRUE(set_vault_entry(*vault, "jira", json("broken")));
    ASSERT_TRUE(save_atlassian_token(*vault, json { { "access_token", "a" } }, nullptr));
    EXPECT_EQ(entry()->at("accessToken"), "a");
}

TEST_F(AtlassianTokenSave, PostsTheFormInOrderToTheTokenEndpoint)
{
    auto endpoints = discover_atlassian_endpoints(account());
    ASSERT_TRUE(endpoints);
    auto answer = post_token_form(account(), *endpoints,
        { { "grant_type", "refresh_token" }, { "refresh_token", "a b&c" }, { "client_id", "x" } });
    EXPECT_EQ(answer.error(),
        (AtlassianError { "Atlassian sign-in failed (invalid_grant)", "invalid_grant", false, false }));
    auto const sent = atlassian.requests().back();
    EXPECT_EQ(sent.body, "grant_type=refresh_token&refresh_token=a+b%26c&client_id=x");
    EXPECT_EQ(sent.headers,
        (HeaderPairs {
            { "Content-Type", "application/x-www-form-urlencoded" }, { "Accept", "application/json" } }));
    EXPECT_EQ(
        post_token_form(account(), json::object(), {}).error(), atlassian_failure(atlassian_untrusted_text));
}

} // namespace
} // namespace zelvo::testing
