#pragma once

// What every Atlassian call of the Jira source shares: the installation's
// hosts, the vault that holds the sign-in, the transport, the state the fetch
// and status read, the MCP session and the locks around them. Built once at
// start-up; afterwards only the atomics, the vault and the guarded parts change.
//
// Locks: the state lock and the session lock are each held for a few steps,
// never across a request and never together. The refresh lock is held across
// a whole token refresh and is taken before the vault's lock; the discovery
// inside a refresh takes the state lock for a moment.

#include "app/source_item.hpp"
#include "hub/connector.hpp"
#include "hub/http_transport.hpp"
#include "hub/token_vault.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// The two hosts the Jira source may call (the loopback sign-in aside).
struct AtlassianHosts {
    std::string mcp_host;
    std::string auth_host;
};

inline constexpr char const* jira_vault_key = "jira";
inline constexpr char const* jira_client_vault_key = "jira-client";
inline constexpr char const* mcp_path = "/v2/mcp";

// The last successful issue search.
struct JiraCache {
    std::vector<SourceItem> items; // before mail is merged and muted projects are dropped
    int64_t fetched_at { 0 }; // Unix ms
    std::vector<FinishedItem> done;
};

struct JiraState {
    std::optional<std::string> last_error; // of the last failed search
    std::optional<std::string> notice; // the sign-in proved unusable
    std::optional<JiraCache> cache;
    std::optional<nlohmann::json> endpoints; // the discovered OAuth endpoints, kept for the run
    bool force { false }; // the next signed-in fetch searches whatever the cache
};

struct McpSession {
    std::optional<std::string> id;
    uint64_t counter { 0 }; // the id of the last request; the first is 1
};

struct JiraAccount {
    std::string site; // the tracker site's host: the searches' cloudId, the browse links
    AtlassianHosts hosts;
    std::shared_ptr<TokenVault> vault;
    HttpSend http;

    std::mutex state_mutex;
    JiraState state;
    std::mutex session_mutex;
    McpSession session;
    std::mutex refresh_mutex; // held across a token refresh, before the vault's lock
    // Sign-out adds 1: a fetch, refresh or sign-in that saw it move writes nothing back.
    std::atomic<uint64_t> generation { 0 };
};

// "https://<MCP host>/v2/mcp"
std::string mcp_endpoint(AtlassianHosts const& hosts);

// Drops the MCP session, so that the next tool call opens a new one.
void drop_mcp_session(JiraAccount& account);

} // namespace zelvo
