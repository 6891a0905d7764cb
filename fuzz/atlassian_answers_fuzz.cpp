// Atlassian's answers as the Jira source reads them: the discovery documents,
// the registration and token answers, the MCP answer (plain or an event
// stream) and the tool result with its issues. Any body is a value or a
// short one-line refusal, never a crash; whatever is accepted as an endpoint
// is again a trusted address, and every issue item has a title and an https link.

#include "fuzz_check.hpp"
#include "jira/atlassian_endpoints.hpp"
#include "jira/jira_connector.hpp"
#include "jira/mcp_session.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <string>

namespace {

void check_error(zelvo::AtlassianError const& error)
{
    FUZZ_CHECK(!error.message.empty());
    FUZZ_CHECK(zelvo::is_valid_utf8(error.message));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto const text = zelvo::fuzz::as_text(data, size);
    int const status = size > 0 && data[0] % 3 == 0 ? 400 : 200;
    zelvo::AtlassianHosts const hosts { "mcp.atlassian.com", "cf.mcp.atlassian.com" };
    auto const json = zelvo::outside_json(text);

    auto issuer = zelvo::check_atlassian_address(hosts, zelvo::authorization_server_issuer(json));
    if (issuer) {
        for (auto const& url : zelvo::authorization_metadata_urls(*issuer))
            FUZZ_CHECK(zelvo::check_atlassian_address(hosts, url).has_value());
    }
    if (auto endpoints = zelvo::checked_endpoints(hosts, json)) {
        for (auto const* key : { "authorization_endpoint", "token_endpoint", "registration_endpoint" })
            FUZZ_CHECK(
                zelvo::check_atlassian_address(hosts, endpoints->at(key).get<std::string>()).has_value());
    } else {
        check_error(endpoints.error());
    }
    if (auto token = zelvo::read_token_answer(status, text); !token)
        check_error(token.error());
    if (auto client = zelvo::read_registration_answer(status, text); !client)
        check_error(client.error());

    if (auto event = zelvo::read_event_stream(text, 1))
        FUZZ_CHECK(event->is_object());
    auto result = zelvo::read_tool_result("searchJiraIssuesUsingJql", json);
    if (!result) {
        check_error(result.error());
        return 0;
    }
    auto issues = result->is_object() ? result->find("issues") : result->end();
    if (result->is_object() && issues != result->end() && issues->is_array()) {
        for (auto const& issue : *issues) {
            auto key = zelvo::issue_key_of(issue);
            if (!zelvo::is_issue_key(key))
                continue;
            auto item = zelvo::jira_issue_item(issue, "acme.atlassian.net", "acct-1");
            FUZZ_CHECK(item.title.starts_with(key));
            FUZZ_CHECK(item.url && item.url->starts_with("https://acme.atlassian.net/browse/"));
            (void)nlohmann::json(item.title).dump();
        }
    }
    return 0;
}
