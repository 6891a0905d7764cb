/*
 * Drives the Slack source through sign-in, fetch, status changes and sign-out. Everything works on
 * one SlackAccount, shared by pointer because a revocation may still need it after sign_out
 * returns. Sign-in stores the token in the vault, fetches and updates ask slack_access_token for
 * theirs, and status combines the vault entry with the last error kept here. A fetch also starts
 * the reply scan and hands over what an earlier scan published. Sign-out moves the account's
 * generation on, which sign_in compares before it saves.
 */
#include "slack/slack_connector.hpp"

#include "hub/pkce.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "slack/slack_todos.hpp"
#include "slack/slack_tokens.hpp"
#include "text/clean.hpp"

#include <fmt/format.h>
#include <set>

namespace zelvo {

namespace {

constexpr std::size_t error_word_limit = 60;

} // namespace

SlackConnector::SlackConnector(std::string client_id, std::shared_ptr<TokenVault> vault, HttpSend http,
    SlackCallbacks callbacks, bool reply_scan_enabled)
    : m_account(std::make_shared<SlackAccount>())
    , m_callbacks(std::move(callbacks))
{
    m_account->client_id = std::move(client_id);
    m_account->vault = std::move(vault);
    m_account->http = std::move(http);
    m_account->reply_scan_enabled = reply_scan_enabled;
}

SlackConnector::~SlackConnector()
{
    std::lock_guard lock(m_revocations_mutex);
    m_revocations.clear();
}

bool SlackConnector::is_ready() const
{
    auto entry = vault_entry(*m_account->vault, slack_vault_key);
    // Judged from the vault alone; Slack is not asked, so a token it has since refused counts
    // until its entry is removed.
    return entry && access_token_of(*entry);
}

void SlackConnector::set_last_error(std::optional<std::string> text)
{
    std::lock_guard lock(m_state_mutex);
    m_last_error = std::move(text);
}

std::expected<FetchOutcome, SourceError> SlackConnector::fetch()
{
    auto outcome = fetch_todos();
    if (!outcome)
        return std::unexpected(slack_source_error(outcome.error()));
    return std::move(*outcome);
}

std::expected<FetchOutcome, SlackError> SlackConnector::fetch_todos()
{
    auto& account = *m_account;
    // Each failing step of the fetch leaves through here. The error is moved out last because the
    // two lines before it still read it.
    auto failed = [&](SlackError error) -> std::unexpected<SlackError> {
        set_last_error(error.message);
        handle_slack_auth_error(account, error);
        return std::unexpected(std::move(error));
    };

    auto token = slack_access_token(account);
    if (!token)
        return failed(token.error());
    auto pending = list_slack_todos(account, *token, "pending");
    if (!pending)
        return failed(pending.error());
    // Both lists are needed before going on: without this one, every snoozed to-do would look
    // missing and be searched for among the completed.
    auto snoozed = list_slack_todos(account, *token, "snoozed");
    if (!snoozed)
        return failed(snoozed.error());
    auto open = std::move(*pending);
    open.insert(
        open.end(), std::make_move_iterator(snoozed->begin()), std::make_move_iterator(snoozed->end()));

    std::set<std::string> open_ids;
    for (auto const& todo : open) {
        if (auto id = slack_text(todo, "id"))
            open_ids.insert(*id);
    }
    // Known open to-dos that Slack no longer lists as open. If the callback names A, B and C and
    // Slack lists A and B, only C is looked up, and it is reported done only if found completed.
    std::set<std::string> wanted;
    if (m_callbacks.slack_todos_to_recheck) {
        for (auto& id : m_callbacks.slack_todos_to_recheck()) {
            if (!open_ids.contains(id))
                wanted.insert(std::move(id));
        }
    }
    FetchOutcome outcome;
    if (!wanted.empty()) {
        auto completed = find_completed_todos(account, *token, std::move(wanted));
        if (!completed)
            return failed(completed.error());
        for (auto& id : *completed)
            outcome.done.push_back({ "slack", std::move(id) });
    }

    // The scan needs the user id stored at sign-in and the granted scopes; lacking either, the
    // fetch still delivers the to-dos.
    if (auto entry = vault_entry(*account.vault, slack_vault_key)) {
        auto user_id = slack_text(*entry, "userId");
        if (user_id && slack_scopes_granted(account))
            start_reply_scan(account, *token, *user_id, m_scan);
    }
    // Collected before the scan's lock is taken, since the callback takes the program's own lock
    // and the two are then not held together.
    std::set<std::string> open_replies;
    if (m_callbacks.open_slack_reply_ids) {
        for (auto& id : m_callbacks.open_slack_reply_ids())
            open_replies.insert(std::move(id));
    }
    std::vector<SourceItem> replies;
    {
        std::lock_guard lock(m_scan.mutex);
        // The answered keys stay in place between scans, so only those still open here are
        // reported; a reply already closed is not reported again.
        for (auto const& key : m_scan.answered) {
            if (open_replies.contains(key))
                outcome.done.push_back({ "slack", key });
        }
        // Copied, not moved: fetches that come before the next scan ends need the same items
        // again.
        replies = m_scan.items;
    }

    outcome.items.reserve(open.size() + replies.size());
    for (auto const& todo : open) {
        // A to-do without an id could be neither found again nor written back:
        // it would come back as a new task every cycle.
        if (auto id = slack_todo_id(todo))
            outcome.items.push_back(slack_todo_item(todo, std::move(*id)));
    }
    outcome.items.insert(outcome.items.end(), std::make_move_iterator(replies.begin()),
        std::make_move_iterator(replies.end()));
    // Cleared only once every step has passed, so an earlier error stays visible while a fetch is
    // under way.
    set_last_error(std::nullopt);
    return outcome;
}

std::expected<void, ChangeError> SlackConnector::apply_change(
    std::string const& source_id, ChangeStatus status)
{
    auto updated = update_todo(source_id, std::string(change_status_word(status)));
    if (!updated)
        return std::unexpected(slack_change_error(updated.error()));
    return {};
}

std::expected<void, SlackError> SlackConnector::update_todo(
    std::string const& todo_id, std::string const& status)
{
    auto& account = *m_account;
    auto token = slack_access_token(account);
    // A missing token becomes the same kind of error as a failed call, so both get the auth
    // handling below.
    std::expected<nlohmann::json, SlackError> answer = token
        ? call_slack(account, "todos.update", { { "todo_id", todo_id }, { "status", status } }, *token)
        : std::unexpected(token.error());
    if (!answer) {
        handle_slack_auth_error(account, answer.error());
        return std::unexpected(answer.error());
    }
    return {};
}

void SlackConnector::sign_in_lost(std::string const& reason)
{
    // The failing call already removed the entry; a newer sign-in since then stays.
    if (!is_ready())
        set_last_error(reason);
}

std::string slack_user_scope(bool reply_scan_enabled)
{
    if (!reply_scan_enabled)
        return slack_todo_scopes;
    std::string scope;
    for (auto const* wanted : slack_reply_scan_scopes)
        scope += std::string(wanted) + ",";
    return scope + slack_todo_scopes;
}

std::string slack_authorize_url(std::string const& client_id, std::string const& user_scope,
    std::string const& redirect, std::string const& state, std::string const& challenge)
{
    // "scope" is left empty because only user permissions are asked for; sign_in accordingly reads
    // the token from "authed_user". The challenge travels here, its verifier only in the later
    // code exchange.
    return fmt::format("https://{}/oauth/v2/authorize?{}", slack_web_host,
        form_body({ { "client_id", client_id }, { "scope", "" }, { "user_scope", user_scope },
            { "redirect_uri", redirect }, { "state", state }, { "code_challenge", challenge },
            { "code_challenge_method", "S256" } }));
}

std::expected<void, std::string> SlackConnector::sign_in()
{
    // Test and set in one step, so of two simultaneous calls only one goes on.
    if (m_signing_in.exchange(true))
        return std::unexpected(std::string("Already signing in: finish in your browser"));
    // Clears the flag on every return below. It is created after the check, so a refused call
    // cannot clear the flag of the one still running.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false); }
    } done { m_signing_in };

    auto& account = *m_account;
    if (account.client_id.empty())
        return std::unexpected(std::string("The Slack app is not set up yet"));
    auto const pkce = make_pkce();
    // Read before the long wait in the browser and compared again before saving. If it was 4 here
    // and sign_out made it 5, the new token is dropped.
    uint64_t const generation = account.generation.load();
    auto listener = bind_loopback(slack_sign_in_ports, slack_sign_in_path, pkce.state);
    if (!listener)
        return std::unexpected(listener.error());
    auto const redirect = redirect_uri(*listener);
    hold_sign_in(m_sign_in, listener->cancel);
    auto const url = slack_authorize_url(account.client_id, slack_user_scope(account.reply_scan_enabled),
        redirect, pkce.state, pkce.challenge);
    auto code = sign_in_through_browser(*listener, url, m_callbacks.open_in_browser);
    release_sign_in(m_sign_in);
    if (!code)
        return std::unexpected(code.error());

    // No Bearer token exists yet; the verifier proves that this is the program that began the
    // sign-in. The redirect must equal the one in the authorize address.
    auto answer = call_slack(account, "oauth.v2.access",
        { { "client_id", account.client_id }, { "code", *code }, { "code_verifier", pkce.verifier },
            { "redirect_uri", redirect } },
        std::nullopt);
    if (!answer)
        return std::unexpected(answer.error().message);
    auto user = answer->find("authed_user");
    if (user == answer->end() || !slack_text(*user, "access_token"))
        return std::unexpected(std::string("Slack did not return a user token"));
    if (account.generation.load() != generation)
        return std::unexpected(std::string("Sign-in cancelled"));

    nlohmann::json extra = nlohmann::json::object();
    auto id = user->find("id");
    // The slack_text check above has shown that `user` is an object. A missing id is stored as
    // null, which later keeps fetch from starting a scan.
    extra["userId"] = id == user->end() ? nlohmann::json(nullptr) : *id;
    auto team = answer->find("team");
    extra["team"] = team == answer->end() ? "" : slack_text(*team, "name").value_or("");
    extra["scope"] = slack_text(*user, "scope").value_or("");
    if (auto saved = save_slack_token(*account.vault, *user, extra); !saved)
        return std::unexpected(saved.error());
    {
        std::lock_guard lock(m_scan.mutex);
        // Lifts the ten-minute wait, so the next fetch may scan for the new sign-in unless a scan
        // is still running.
        m_scan.last_start = 0;
    }
    set_last_error(std::nullopt);
    return {};
}

void SlackConnector::cancel_sign_in()
{
    cancel_waiting_sign_in(m_sign_in);
}

void SlackConnector::sign_out()
{
    auto& account = *m_account;
    // Moved on before the entry is touched, so a sign-in or refresh under way finds itself
    // outdated and does not put a token back.
    account.generation.fetch_add(1);
    set_last_error(std::nullopt);
    cancel_sign_in();
    // The entry is read out before it is removed below, because the revocation needs its tokens.
    // The captured account pointer keeps the account alive for that work.
    if (auto entry = vault_entry(*account.vault, slack_vault_key)) {
        std::lock_guard lock(m_revocations_mutex);
        m_revocations.emplace_back(
            [account = m_account, entry = std::move(*entry)] { revoke_slack_grant(*account, entry); });
    }
    (void)set_vault_entry(*account.vault, slack_vault_key, std::nullopt);
}

void revoke_slack_grant(SlackAccount& account, nlohmann::json const& entry)
{
    auto token = slack_text(entry, "accessToken").value_or("");
    auto expires = entry.find("expiresAt");
    // A missing or non-numeric expiry counts as 0, long past, so a refresh is tried when there is
    // a refresh token.
    int64_t const expires_at = expires == entry.end() ? 0 : slack_millis(*expires);
    auto refresh_token = slack_text(entry, "refreshToken");
    bool const lasting = expires != entry.end() && expires->is_null() && !refresh_token;
    // Less than a minute left is treated as expired: 50000 ms leads to a refresh, 200000 ms uses
    // the stored token. If the refresh fails, the stored token is still tried.
    if (!lasting && expires_at - now_ms() < 60'000 && refresh_token) {
        auto answer = call_slack(account, "oauth.v2.access",
            { { "grant_type", "refresh_token" }, { "client_id", account.client_id },
                { "refresh_token", *refresh_token } },
            std::nullopt);
        if (answer) {
            // Used only for the revoke call; writing it to the vault would undo the sign-out.
            if (auto fresh = slack_text(slack_token_answer(*answer), "access_token"))
                token = *fresh;
        }
    }
    if (token.empty())
        return;
    auto revoked = call_slack(account, "auth.revoke", {}, token);
    // A failure is only logged, since the local sign-out does not depend on it. Without a Slack
    // error code the log says "error".
    if (!revoked) {
        diagnostic("Zelvo: Slack sign-out could not end the grant at Slack ({})",
            clean_line(revoked.error().code.value_or("error"), error_word_limit));
    }
}

ConnectorStatus SlackConnector::status() const
{
    auto& account = *m_account;
    auto entry = vault_entry(*account.vault, slack_vault_key);
    ConnectorStatus status;
    // The checks run by rank: a missing client id hides everything else, and a running sign-in
    // hides both the stored entry and the last error.
    if (account.client_id.empty()) {
        status.state = ConnectorState::needs_setup;
        return status;
    }
    if (m_signing_in.load()) {
        status.state = ConnectorState::signing_in;
        return status;
    }
    std::optional<std::string> last_error;
    {
        std::lock_guard lock(m_state_mutex);
        last_error = m_last_error;
    }
    if (!entry) {
        status.state = ConnectorState::signed_out;
        // The last error goes along so that a lost sign-in can be explained.
        status.detail = std::move(last_error);
        return status;
    }
    status.team = slack_text(*entry, "team");
    if (last_error) {
        status.state = ConnectorState::error;
        status.detail = std::move(last_error);
        return status;
    }
    status.state = ConnectorState::connected;
    // Missing scopes do not change the connected state, because to-dos work without them; they
    // matter only with the reply scan switched on.
    status.missing_scopes = account.reply_scan_enabled && !slack_scopes_granted(account);
    return status;
}

} // namespace zelvo
