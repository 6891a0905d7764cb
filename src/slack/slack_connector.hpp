#pragma once

// The Slack source: the user's open Slack to-dos become tasks, tasks finished
// at Slack close, and to-dos completed or reopened in the panel are written
// back. Signs in through the browser with Slack's OAuth v2 user-token flow.
// Its failures carry Slack's word and the kind the hub acts on.

#include "hub/connector.hpp"
#include "hub/loopback_sign_in.hpp"
#include "slack/reply_scan.hpp"
#include "slack/slack_account.hpp"
#include "slack/slack_callbacks.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {

class SlackConnector final : public Connector {
public:
    SlackConnector(std::string client_id, std::shared_ptr<TokenVault> vault, HttpSend http,
        SlackCallbacks callbacks, bool reply_scan_enabled = false);
    ~SlackConnector() override;

    std::string id() const override { return "slack"; }
    std::string label() const override { return "Slack"; }
    bool is_ready() const override;
    ConnectorStatus status() const override;
    [[nodiscard]] std::expected<FetchOutcome, SourceError> fetch() override;
    bool can_sign_in() const override { return true; }
    [[nodiscard]] std::expected<void, std::string> sign_in() override;
    void sign_out() override;
    void cancel_sign_in() override;
    void sign_in_lost(std::string const& reason) override;
    bool takes_changes() const override { return true; }
    // A reply thread is Zelvo's own reminder: Slack has nothing to complete.
    bool takes_changes_of(std::string_view source_id) const override
    {
        return !source_id.starts_with("reply:");
    }
    [[nodiscard]] std::expected<void, ChangeError> apply_change(
        std::string const& source_id, ChangeStatus status) override;

    // The fetch and write-back with Slack's own error value.
    [[nodiscard]] std::expected<FetchOutcome, SlackError> fetch_todos();
    [[nodiscard]] std::expected<void, SlackError> update_todo(
        std::string const& todo_id, std::string const& status);

    SlackAccount& account() const { return *m_account; }
    SlackReplyScan& reply_scan() { return m_scan; }

private:
    void set_last_error(std::optional<std::string> text);

    std::shared_ptr<SlackAccount> m_account;
    SlackCallbacks m_callbacks;
    mutable std::mutex m_state_mutex;
    std::optional<std::string> m_last_error; // of the last failed fetch
    SignInSlot m_sign_in;
    std::atomic<bool> m_signing_in { false };
    std::mutex m_revocations_mutex;
    std::vector<std::jthread> m_revocations; // one per sign-out; joined when the source goes
    SlackReplyScan m_scan; // after the account: the scan thread goes first
};

// The authorisation page with its query pairs in Slack's order.
std::string slack_authorize_url(std::string const& client_id, std::string const& user_scope,
    std::string const& redirect, std::string const& state, std::string const& challenge);

// The user scopes a sign-in asks for.
std::string slack_user_scope(bool reply_scan_enabled);

// Ends the grant at Slack with the copy of the entry as it was before
// sign-out, refreshing a token about to expire first; failures only reach
// standard error.
void revoke_slack_grant(SlackAccount& account, nlohmann::json const& entry);

} // namespace zelvo
