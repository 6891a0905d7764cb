#include "slack/slack_tokens.hpp"

#include "os/clock.hpp"

#include <mutex>
#include <set>

namespace zelvo {

namespace {

// Whether the entry's token is good for more than the margin from now.
bool fresh(nlohmann::json const& entry, int64_t now)
{
    auto expires = entry.find("expiresAt");
    if (expires != entry.end() && expires->is_null() && !slack_text(entry, "refreshToken"))
        return true; // a token without rotation never expires
    int64_t at = expires == entry.end() ? 0 : slack_millis(*expires);
    // Compared without overflow: a far expiry is simply fresh.
    return at > now && at - now > slack_refresh_margin_ms;
}

std::optional<std::string> stored_token(std::optional<nlohmann::json> const& entry)
{
    if (!entry)
        return std::nullopt;
    return access_token_of(*entry);
}

} // namespace

std::expected<nlohmann::json, SlackError> call_slack(SlackAccount& account, std::string_view method,
    FormPairs const& params, std::optional<std::string> const& token)
{
    return call_slack_api(account.http, method, params, token, &account.rate_gate);
}

nlohmann::json slack_token_answer(nlohmann::json const& answer)
{
    if (answer.is_object()) {
        auto user = answer.find("authed_user");
        if (user != answer.end() && slack_text(*user, "access_token"))
            return *user;
    }
    return answer;
}

std::expected<std::string, SlackError> slack_access_token(SlackAccount& account)
{
    auto entry = vault_entry(*account.vault, slack_vault_key);
    auto token = stored_token(entry);
    if (!token)
        return std::unexpected(slack_not_signed_in());
    if (fresh(*entry, now_ms()))
        return *token;

    std::lock_guard refresh(account.refresh_mutex);
    entry = vault_entry(*account.vault, slack_vault_key);
    if (!entry)
        return std::unexpected(slack_not_signed_in());
    if (auto again = stored_token(entry); again && fresh(*entry, now_ms()))
        return *again;

    uint64_t const generation = account.generation.load();
    auto refresh_token = slack_text(*entry, "refreshToken").value_or("");
    auto answer = call_slack(account, "oauth.v2.access",
        { { "grant_type", "refresh_token" }, { "client_id", account.client_id },
            { "refresh_token", refresh_token } },
        std::nullopt);
    if (!answer)
        return std::unexpected(answer.error());
    if (account.generation.load() != generation || !vault_entry(*account.vault, slack_vault_key))
        return std::unexpected(slack_not_signed_in());
    if (auto saved = save_slack_token(*account.vault, slack_token_answer(*answer), nullptr); !saved)
        return std::unexpected(SlackError { saved.error(), std::nullopt });
    return stored_token(vault_entry(*account.vault, slack_vault_key)).value_or("");
}

std::expected<void, std::string> save_slack_token(
    TokenVault& vault, nlohmann::json const& answer, nlohmann::json const& extra)
{
    std::lock_guard lock(vault.mutex);
    auto present = vault.entries.find(slack_vault_key);
    nlohmann::json entry = present != vault.entries.end() && present->second.is_object()
        ? present->second
        : nlohmann::json::object();
    if (extra.is_object()) {
        for (auto const& [name, value] : extra.items())
            entry[name] = value;
    }
    auto member = [&](char const* key) -> nlohmann::json {
        if (!answer.is_object())
            return nullptr;
        auto found = answer.find(key);
        return found == answer.end() ? nlohmann::json(nullptr) : *found;
    };
    entry["accessToken"] = member("access_token");
    entry["refreshToken"] = member("refresh_token");
    auto expires_in = member("expires_in");
    if (expires_in.is_null() && entry["refreshToken"].is_null())
        entry["expiresAt"] = nullptr; // no rotation: the token lasts until it is revoked
    else
        entry["expiresAt"] = now_ms() + slack_millis(expires_in) * 1000;
    vault.entries[slack_vault_key] = std::move(entry);
    return write_vault(vault);
}

void handle_slack_auth_error(SlackAccount& account, SlackError const& error)
{
    if (error.code == "token_expired") {
        std::lock_guard lock(account.vault->mutex);
        auto present = account.vault->entries.find(slack_vault_key);
        if (present != account.vault->entries.end() && present->second.is_object()) {
            present->second["expiresAt"] = 0;
            (void)write_vault(*account.vault);
        }
        return;
    }
    if (ends_slack_sign_in(error.code))
        (void)set_vault_entry(*account.vault, slack_vault_key, std::nullopt);
}

bool slack_scopes_granted(SlackAccount& account)
{
    if (!account.reply_scan_enabled)
        return false;
    auto entry = vault_entry(*account.vault, slack_vault_key);
    std::string scope = entry ? slack_text(*entry, "scope").value_or("") : "";
    std::set<std::string> granted;
    for (std::size_t start = 0;;) {
        auto comma = scope.find(',', start);
        granted.insert(scope.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    for (auto const* wanted : slack_reply_scan_scopes) {
        if (!granted.contains(wanted))
            return false;
    }
    return true;
}

} // namespace zelvo
