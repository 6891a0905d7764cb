#pragma once

// The Jira source. It always reads the tracker's notification mail through
// the "jira-mail" mail source it holds; once the user has signed in with
// Atlassian it also searches the issues assigned to the user over the
// vendor's MCP server, at most every 15 minutes unless asked to fetch now,
// and merges both into one list. Issues finished at the tracker close their
// tasks.

#include "hub/connector.hpp"
#include "hub/loopback_sign_in.hpp"
#include "hub/source_callbacks.hpp"
#include "jira/atlassian_error.hpp"
#include "jira/jira_account.hpp"
#include "jira/json_fields.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {

inline constexpr int64_t jira_search_interval_ms = 900'000;
inline constexpr char const* jira_notice_text = "Atlassian signed Zelvo out: sign in again";
inline constexpr char const* atlassian_scope
    = "read:me read:account offline_access read:jira:agent-interface search:jira:agent-interface";
inline constexpr char const* assigned_issues_jql
    = "assignee = currentUser() AND statusCategory != Done AND updated >= -14d ORDER BY updated DESC";
inline constexpr char const* finished_issues_jql = "assignee was currentUser() AND statusCategory = Done AND "
                                                   "statusCategoryChangedDate >= -14d ORDER BY updated DESC";

class JiraConnector final : public Connector {
public:
    JiraConnector(std::string site, AtlassianHosts hosts, std::shared_ptr<TokenVault> vault, HttpSend http,
        std::shared_ptr<Connector> jira_mail, JiraCallbacks callbacks);
    ~JiraConnector() override;

    std::string id() const override { return "jira"; }
    std::string label() const override { return "Jira"; }
    bool is_ready() const override { return true; }
    ConnectorStatus status() const override;
    [[nodiscard]] std::expected<FetchOutcome, SourceError> fetch() override;
    bool can_sign_in() const override { return true; }
    [[nodiscard]] std::expected<void, std::string> sign_in() override;
    void sign_out() override;
    void cancel_sign_in() override;
    void force_fetch() override;

    Connector const& jira_mail() const { return *m_jira_mail; }
    JiraAccount& account() const { return *m_account; }

private:
    std::expected<void, AtlassianError> run_sign_in();

    std::shared_ptr<JiraAccount> m_account;
    std::shared_ptr<Connector> m_jira_mail;
    JiraCallbacks m_callbacks;
    SignInSlot m_sign_in;
    std::atomic<bool> m_signing_in { false };
    std::mutex m_revocations_mutex;
    std::vector<std::jthread> m_revocations; // one per sign-out that revokes; joined when the source goes
};

// The issues of one JQL search (at most three pages of 100) whose key is valid.
[[nodiscard]] std::expected<std::vector<nlohmann::json>, AtlassianError> search_jira_issues(
    JiraAccount& account, std::string const& jql);

// The issue's "key", else its "issueKey"; empty when neither is text.
std::string issue_key_of(nlohmann::json const& issue);

// "ABC-12": a project of 2 to 10 capitals and digits, a number of 1 to 7 digits.
bool is_issue_key(std::string_view key);

// The task item of one assigned issue.
SourceItem jira_issue_item(
    nlohmann::json const& issue, std::string const& site, std::string const& account_id);

// The first of the members, in order, whose value is text.
std::optional<std::string> first_string_field(
    std::initializer_list<char const*> names, nlohmann::json const& value);

// The authorization page of one sign-in.
std::string atlassian_authorize_url(std::string const& authorization_endpoint, std::string const& client_id,
    std::string const& redirect, std::string const& state, std::string const& challenge,
    std::string const& resource);

// The registration request body, and the client id of the server's answer.
std::string atlassian_registration_request(std::string const& redirect);
[[nodiscard]] std::expected<std::string, AtlassianError> read_registration_answer(
    int status, std::string_view body);

// Asks the vendor to revoke the refresh token; every outcome is dropped.
void atlassian_revoke(std::string const& url, std::string const& refresh_token, std::string const& client_id,
    HttpSend const& http);

} // namespace zelvo
