/*
 * Reports the combined state of the Atlassian account and the mail source, and ends the account's
 * sign-in. Both work on the vault entry and on the account state that fetch fills. Signing out
 * first invalidates work in progress, then clears local state, and removes the vault entry last
 * because the revocation needs the tokens in it. The revocation request runs on its own thread,
 * which the connector joins when it is destroyed.
 */
#include "jira/atlassian_endpoints.hpp"
#include "jira/jira_connector.hpp"

#include <fmt/format.h>

namespace zelvo {

ConnectorStatus JiraConnector::status() const
{
    auto& account = *m_account;
    auto const entry = vault_entry(*account.vault, jira_vault_key);
    auto const mail = m_jira_mail->status();
    std::string const mentions = mail.state == ConnectorState::error
        ? fmt::format("Mentions: {}", mail.detail.value_or(""))
        : std::string("Mentions from your mail");

    ConnectorStatus status;
    status.local = true;
    status.account = entry.has_value();
    // Taken after the vault and the mail source were asked, so neither call runs under this lock.
    // The branches go by priority: a running sign-in hides the rest, and a stored error hides the
    // ticket count.
    std::lock_guard lock(account.state_mutex);
    if (m_signing_in.load()) {
        status.state = ConnectorState::signing_in;
        status.detail = "Finish signing in to Atlassian in your browser";
    } else if (!entry) {
        status.state = mail.state;
        status.detail = fmt::format("{} · {}", mentions,
            account.state.notice.value_or("sign in with Atlassian for assigned tickets"));
    } else if (account.state.last_error) {
        status.state = ConnectorState::error;
        status.detail = *account.state.last_error;
    } else {
        auto const name = first_string_field({ "name" }, *entry).value_or("your Atlassian account");
        std::string line = fmt::format("Signed in as {}", name);
        if (account.state.cache) {
            // With a cache the line reads "Ann: 1 assigned ticket"; before the first search it
            // stays "Signed in as Ann".
            auto const count = account.state.cache->items.size();
            line = fmt::format("{}: {} assigned {}", name, count, count == 1 ? "ticket" : "tickets");
        }
        status.state = ConnectorState::connected;
        status.detail = fmt::format("{} · {}", line, mentions);
    }
    return status;
}

void JiraConnector::sign_out()
{
    auto& account = *m_account;
    // Comes first, so that a fetch, token refresh or sign-in under way sees the change and drops
    // its result instead of storing it.
    account.generation.fetch_add(1);
    {
        std::lock_guard lock(account.state_mutex);
        account.state.last_error.reset();
        account.state.notice.reset();
        account.state.cache.reset();
    }
    drop_mcp_session(account);
    cancel_sign_in();
    if (auto entry = vault_entry(*account.vault, jira_vault_key)) {
        auto refresh_token = first_string_field({ "refreshToken" }, *entry);
        // If the endpoints cannot be found, the revocation is skipped and the local sign-out still
        // completes.
        auto endpoints = discover_atlassian_endpoints(account);
        auto revocation
            = endpoints ? first_string_field({ "revocation_endpoint" }, *endpoints) : std::nullopt;
        if (refresh_token && revocation) {
            auto client_id = first_string_field({ "clientId" }, *entry).value_or("");
            std::lock_guard lock(m_revocations_mutex);
            // The thread owns copies of what it needs, because it can outlast this call and the
            // vault entry.
            m_revocations.emplace_back([url = std::move(*revocation), token = std::move(*refresh_token),
                                           client = std::move(client_id), http = account.http] {
                atlassian_revoke(url, token, client, http);
            });
        }
    }
    (void)set_vault_entry(*account.vault, jira_vault_key, std::nullopt);
}

void atlassian_revoke(std::string const& url, std::string const& refresh_token, std::string const& client_id,
    HttpSend const& http)
{
    HttpRequest request { "POST", url, { { "Content-Type", "application/x-www-form-urlencoded" } },
        form_body({ { "token", refresh_token }, { "token_type_hint", "refresh_token" },
            { "client_id", client_id } }) };
    (void)http(request);
}

} // namespace zelvo
