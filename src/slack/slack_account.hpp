#pragma once

// What every Slack call of one installation shares: the app's client id, the
// vault that holds the sign-in, the transport, the generation that sign-out
// moves on, the lock that lets one token refresh run at a time, the
// reply-scan switch and the rate-limit gate. Built once at start-up; only the
// atomics and the vault change afterwards.

#include "hub/http_transport.hpp"
#include "hub/token_vault.hpp"
#include "slack/slack_api.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zelvo {

struct SlackAccount {
    std::string client_id; // the Slack app's; empty: the installation has none
    std::shared_ptr<TokenVault> vault;
    HttpSend http;
    // Sign-out adds 1; a refresh or sign-in that saw it move drops its token.
    std::atomic<uint64_t> generation { 0 };
    // Held across a token refresh, taken before the vault's lock.
    std::mutex refresh_mutex;
    // Off as start-up builds it: the reply scan never runs and the sign-in asks
    // only for the to-do scopes.
    bool reply_scan_enabled { false };
    SlackRateGate rate_gate;
};

inline constexpr char const* slack_vault_key = "slack";
inline constexpr char const* slack_todo_scopes = "todos:read,todos:write";
inline constexpr std::array<char const*, 9> slack_reply_scan_scopes { "search:read", "im:read", "mpim:read",
    "im:history", "mpim:history", "channels:history", "groups:history", "users:read", "users:read.email" };

// A Web API call with the account's transport and rate gate.
[[nodiscard]] std::expected<nlohmann::json, SlackError> call_slack(SlackAccount& account,
    std::string_view method, FormPairs const& params, std::optional<std::string> const& token);

} // namespace zelvo
