/*
 * Signs the user in with the OAuth authorization code flow and PKCE, and stores the outcome in the
 * vault. The steps depend on each other: the loopback listener fixes the redirect, the client
 * registration belongs to that redirect, and the browser page and the token exchange must both
 * repeat it. Once the token is saved, the MCP session and the cache of the former account are
 * dropped and the server is asked who signed in. A flag admits one sign-in at a time, and the
 * account generation reveals a sign-out that happened while the browser was open.
 */
#include "hub/pkce.hpp"
#include "jira/atlassian_endpoints.hpp"
#include "jira/jira_connector.hpp"
#include "jira/mcp_session.hpp"
#include "text/plain_text.hpp"

#include <fmt/format.h>

namespace zelvo {

namespace {

constexpr std::size_t name_limit = 100;

} // namespace

// Parameters have to stand before a fragment and join a query that is already there:
// "/auth?x=1#top" becomes "/auth?x=1&...#top". An endpoint that ends in a bare "?" gets no further
// separator.
std::string atlassian_authorize_url(std::string const& authorization_endpoint, std::string const& client_id,
    std::string const& redirect, std::string const& state, std::string const& challenge,
    std::string const& resource)
{
    auto const hash = authorization_endpoint.find('#');
    std::string url = authorization_endpoint.substr(0, hash);
    std::string const fragment = hash == std::string::npos ? "" : authorization_endpoint.substr(hash);
    auto const query = url.find('?');
    if (query == std::string::npos)
        url += '?';
    else if (query + 1 < url.size())
        url += '&';
    url += form_body({ { "response_type", "code" }, { "client_id", client_id }, { "redirect_uri", redirect },
        { "scope", atlassian_scope }, { "state", state }, { "code_challenge", challenge },
        { "code_challenge_method", "S256" }, { "resource", resource } });
    return url + fragment;
}

// The method "none" registers a client without a secret, so the code exchange relies on the PKCE
// verifier instead.
std::string atlassian_registration_request(std::string const& redirect)
{
    nlohmann::json request { { "client_name", "Zelvo" }, { "redirect_uris", { redirect } },
        { "grant_types", { "authorization_code", "refresh_token" } }, { "response_types", { "code" } },
        { "token_endpoint_auth_method", "none" }, { "scope", atlassian_scope } };
    return request.dump();
}

// A success status without a client id counts as a failure as well. The server's error word is cut
// to a limit before it goes into the message.
std::expected<std::string, AtlassianError> read_registration_answer(int status, std::string_view body)
{
    auto answer = outside_json(body);
    auto client_id = first_string_field({ "client_id" }, answer);
    if (status >= 200 && status <= 299 && client_id)
        return std::move(*client_id);
    auto word = first_string_field({ "error" }, answer);
    return std::unexpected(atlassian_failure(fmt::format("Atlassian did not register Zelvo{}",
        word ? fmt::format(" ({})", first_characters(*word, atlassian_error_word_limit)) : "")));
}

std::expected<void, std::string> JiraConnector::sign_in()
{
    // The exchange tests and sets in one step, so two simultaneous calls cannot both get past it.
    if (m_signing_in.exchange(true))
        return std::unexpected(std::string("Already signing in: finish in your browser"));
    // Clears the flag on each way out from here, exceptions included. It is created after the test
    // above, so a refused call does not clear the flag of the sign-in still running.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false); }
    } done { m_signing_in };
    auto signed_in = run_sign_in();
    if (!signed_in)
        return std::unexpected(signed_in.error().message);
    return {};
}

std::expected<void, AtlassianError> JiraConnector::run_sign_in()
{
    auto& account = *m_account;
    // Taken before the long wait in the browser and compared again once the token has arrived.
    uint64_t const generation = account.generation.load();
    auto endpoints = discover_atlassian_endpoints(account);
    if (!endpoints)
        return std::unexpected(endpoints.error());
    auto const pkce = make_pkce();
    // Bound before the client is looked up, because the redirect that a registration must match
    // comes from this listener.
    auto listener = bind_loopback(atlassian_sign_in_ports, atlassian_sign_in_path, pkce.state);
    if (!listener)
        return std::unexpected(atlassian_failure(listener.error()));
    auto const redirect = redirect_uri(*listener);

    std::string client_id;
    auto stored = vault_entry(*account.vault, jira_client_vault_key);
    // A stored client is reused just for the exact redirect it was registered with; another
    // redirect leads to a new registration. The object test comes first because value() throws on
    // other JSON types.
    if (stored && stored->is_object() && stored->value("redirect", nlohmann::json()) == redirect
        && first_string_field({ "clientId" }, *stored)) {
        client_id = *first_string_field({ "clientId" }, *stored);
    } else {
        HttpRequest request { "POST",
            first_string_field({ "registration_endpoint" }, *endpoints).value_or(""),
            { { "Content-Type", "application/json" }, { "Accept", "application/json" } },
            atlassian_registration_request(redirect) };
        auto response = send_to_atlassian(account, std::move(request));
        if (!response)
            return std::unexpected(response.error());
        auto registered = read_registration_answer(response->status, response->body);
        if (!registered)
            return std::unexpected(registered.error());
        // Saved before the browser opens, so a sign-in that is then abandoned does not cost
        // another registration for the same redirect.
        auto written = set_vault_entry(*account.vault, jira_client_vault_key,
            nlohmann::json { { "clientId", *registered }, { "redirect", redirect } });
        if (!written)
            return std::unexpected(atlassian_failure(written.error()));
        client_id = std::move(*registered);
    }

    auto const resource = mcp_endpoint(account.hosts);
    // Puts the listener's cancel handle where cancel_sign_in can reach it from another thread
    // while this one waits for the browser.
    hold_sign_in(m_sign_in, listener->cancel);
    auto const url
        = atlassian_authorize_url(first_string_field({ "authorization_endpoint" }, *endpoints).value_or(""),
            client_id, redirect, pkce.state, pkce.challenge, resource);
    auto code = sign_in_through_browser(*listener, url, m_callbacks.open_in_browser);
    // Released before the result is looked at, so success and failure both pass through here.
    release_sign_in(m_sign_in);
    if (!code)
        return std::unexpected(atlassian_failure(code.error()));

    // The redirect and client id repeat those of the authorization page, and the verifier belongs
    // to the challenge sent there; the server refuses the code if they do not match.
    auto answer = post_token_form(account, *endpoints,
        { { "grant_type", "authorization_code" }, { "code", *code }, { "redirect_uri", redirect },
            { "client_id", client_id }, { "code_verifier", pkce.verifier }, { "resource", resource } });
    if (!answer)
        return std::unexpected(answer.error());
    // A sign-out during the wait wins: the new token is thrown away instead of signing the user
    // back in.
    if (account.generation.load() != generation)
        return std::unexpected(sign_in_cancelled_error());
    // Removing the old entry first keeps details of a previous account, such as its accountId, out
    // of the new one.
    if (auto removed = set_vault_entry(*account.vault, jira_vault_key, std::nullopt); !removed)
        return std::unexpected(atlassian_failure(removed.error()));
    if (auto saved
        = save_atlassian_token(*account.vault, *answer, nlohmann::json { { "clientId", client_id } });
        !saved)
        return std::unexpected(saved.error());
    // The held session may belong to the previous account. Without it, the call below opens a new
    // one with the token just saved, and the next fetch searches instead of using the old cache.
    drop_mcp_session(account);
    {
        std::lock_guard lock(account.state_mutex);
        account.state.cache.reset();
        account.state.force = true;
    }

    auto who = call_mcp_tool(account, "atlassianUserInfo", nlohmann::json::object());
    if (!who)
        return std::unexpected(who.error());
    // fetch later compares this id with each issue's reporter to find self-reported ones; left
    // empty, it matches none.
    auto account_id = first_string_field({ "accountId", "account_id", "id" }, *who).value_or("");
    auto name = first_characters(first_string_field({ "name", "displayName", "nickname", "email" }, *who)
                                     .value_or("your Atlassian account"),
        name_limit);
    if (auto merged
        = merge_jira_vault_entry(*account.vault, { { "accountId", account_id }, { "name", name } });
        !merged)
        return std::unexpected(atlassian_failure(merged.error()));
    // Reached when the whole sequence has succeeded, so an earlier error or notice stays visible
    // until then.
    std::lock_guard lock(account.state_mutex);
    account.state.last_error.reset();
    account.state.notice.reset();
    return {};
}

void JiraConnector::cancel_sign_in()
{
    cancel_waiting_sign_in(m_sign_in);
}

} // namespace zelvo
