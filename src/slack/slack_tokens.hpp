#pragma once

// The life of the user token in the vault entry "slack": {accessToken,
// refreshToken, expiresAt, userId, team, scope}. A token is used until five
// minutes before it expires; then the first caller refreshes it while the
// others wait. Slack's words for a dead sign-in remove the entry.
//
// `expiresAt` is Unix ms, 0 for a token Slack called expired, and JSON null
// for a token that does not expire: an app without token rotation gets one
// without "expires_in" or "refresh_token", which must not read as expired.

#include "slack/slack_account.hpp"

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace zelvo {

// How long before its expiry a token is refreshed.
inline constexpr int64_t slack_refresh_margin_ms = 300'000;

// A usable access token, refreshed first when it expires within five
// minutes; "Not signed in to Slack" (not_authed) without a stored one.
[[nodiscard]] std::expected<std::string, SlackError> slack_access_token(SlackAccount& account);

// The token answer (an "authed_user" object, or a refresh answer) merged into
// the entry with the extra members, under the vault's lock; the error is the
// vault write's text, and the entry stays changed in memory.
[[nodiscard]] std::expected<void, std::string> save_slack_token(
    TokenVault& vault, nlohmann::json const& answer, nlohmann::json const& extra);

// Acts on Slack's word: "token_expired" marks the token expired, the words that
// end a sign-in remove the entry; nothing for any other.
void handle_slack_auth_error(SlackAccount& account, SlackError const& error);

// The reply scan may run: it is switched on and the stored `scope` lists all
// nine of its scopes.
bool slack_scopes_granted(SlackAccount& account);

// The token answer inside an "oauth.v2.access" answer: its "authed_user" when
// that holds an access token, else the whole answer.
nlohmann::json slack_token_answer(nlohmann::json const& answer);

} // namespace zelvo
