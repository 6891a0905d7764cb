#pragma once

// The client side of the vendor's remote MCP server: JSON-RPC 2.0 over HTTP
// POST to one endpoint, with the signed-in account's access token (refreshed
// when it expires within five minutes) and the session id the server hands
// out. The answer is plain JSON or an event stream.

#include "jira/atlassian_error.hpp"
#include "jira/jira_account.hpp"

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

inline constexpr char const* mcp_protocol_version = "2025-06-18";
// How long before its expiry an access token is refreshed.
inline constexpr int64_t atlassian_refresh_margin_ms = 300'000;

// One request (its "result") or notification (null).
[[nodiscard]] std::expected<nlohmann::json, AtlassianError> mcp_request(JiraAccount& account,
    std::string const& method, std::optional<nlohmann::json> const& params, bool notification);

// Opens a session when none is held, calls the tool and unpacks its answer;
// a session the server ended is opened again once.
[[nodiscard]] std::expected<nlohmann::json, AtlassianError> call_mcp_tool(
    JiraAccount& account, std::string const& tool, nlohmann::json const& arguments);

// A usable access token, refreshed first when it is about to expire.
[[nodiscard]] std::expected<std::string, AtlassianError> atlassian_access_token(JiraAccount& account);

// The first "content-type" header, by name in any case.
std::optional<std::string> find_content_type(HeaderPairs const& headers);
bool is_event_stream(std::string_view content_type);

// The JSON-RPC answer with this id in an event stream; none when no event holds it.
std::optional<nlohmann::json> read_event_stream(std::string_view body, uint64_t id);

// What a "tools/call" result says: the structured answer, or the text parsed as JSON.
[[nodiscard]] std::expected<nlohmann::json, AtlassianError> read_tool_result(
    std::string const& tool, nlohmann::json const& result);

} // namespace zelvo
