#pragma once

// Our own Atlassian for the tests, reached in-process through `transport()`:
// the OAuth server (protected-resource and authorization-server metadata,
// dynamic client registration, the authorization page as the browser visits
// it, a token endpoint with refresh-token rotation, revocation) and a small
// MCP server with the two tools the Jira source calls, answering from the
// issues the test adds. It checks every request and records what was wrong;
// `intercept` lets a test answer a request itself. Served over HTTPS, the
// token endpoint also introspects tokens (RFC 7662) for the MCP server of
// the end-to-end tests, which runs in Node.

#include "hub/http_transport.hpp"
#include "support/https_server.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::testing {

using AtlassianFields = std::vector<std::pair<std::string, std::string>>;

std::string field_of(AtlassianFields const& fields, std::string const& name);

class FakeAtlassian {
public:
    static constexpr char const* mcp_host = "mcp.atlassian.com";
    static constexpr char const* auth_host = "cf.mcp.atlassian.com";
    static constexpr char const* account_id = "acct-1";

    FakeAtlassian();

    // Issues the search tool answers: assigned ones for the open search,
    // finished ones for the Done search. Each: {"key", "fields": {...}}.
    void add_assigned(nlohmann::json issue);
    void add_finished(nlohmann::json issue);

    // What the discovery documents say; tests change them to mislead, directly
    // while no request runs, else through `edit`.
    nlohmann::json protected_resource;
    nlohmann::json metadata;
    nlohmann::json user_info;
    void edit(std::function<void(FakeAtlassian&)> const& change);

    // A token made here for a client, as a sign-in leaves it; with its refresh token.
    std::pair<std::string, std::string> issue_tokens(std::string const& client = "client-0");
    // The access tokens made so far are refused from now on; their refresh tokens still work.
    void expire_access_tokens();
    void revoke_refresh_tokens();
    bool token_live(std::string const& token) const;
    void end_sessions();

    // The browser's visit to the authorization page: the redirect it answers.
    std::expected<std::string, std::string> authorize(std::string const& url);

    // Answers a request itself when it gives a response.
    std::function<std::optional<HttpResponse>(HttpRequest const&)> intercept;

    // "GET <url>" or "POST <url>", and for MCP "mcp <method>".
    std::vector<std::string> calls() const;
    int count(std::string const& call) const;
    std::vector<HttpRequest> requests() const;
    std::vector<std::string> problems() const;
    std::vector<AtlassianFields> revocations() const;
    int registrations() const;

    HttpResponse handle(HttpRequest const& request);
    HttpSend transport();
    // The served form, for an HttpsTestServer: the URL from the Host header and the target.
    ServedReply serve(ServedRequest const& request);

private:
    HttpResponse oauth(HttpRequest const& request, std::string const& path);
    HttpResponse mcp(HttpRequest const& request);
    nlohmann::json tool(std::string const& name, nlohmann::json const& arguments);
    nlohmann::json tokens(std::string const& client);

    mutable std::mutex m_mutex;
    std::vector<nlohmann::json> m_assigned;
    std::vector<nlohmann::json> m_finished;
    std::map<std::string, bool> m_access; // token to expired
    std::map<std::string, std::string> m_refresh; // live refresh token to client
    struct Grant {
        std::string client;
        std::string challenge;
        std::string redirect;
    };
    std::map<std::string, Grant> m_codes;
    std::map<std::string, std::string> m_clients; // client id to redirect
    std::set<std::string> m_sessions;
    std::vector<std::string> m_calls;
    std::vector<HttpRequest> m_requests;
    std::vector<std::string> m_problems;
    std::vector<AtlassianFields> m_revocations;
    int m_issued { 0 };
};

} // namespace zelvo::testing
