/*
 * Sets up the state the Jira tests share and takes it down in the order the connector needs. SetUp
 * resets the clock, then makes the vault and the mail side, and builds the connector from them
 * last. A test either calls sign_in_directly, which writes tokens straight into the vault, or sets
 * browser and runs the real sign-in. The callbacks given to the connector read and write the
 * fixture's fields, so the connector must be gone before they are.
 */
#pragma once

// A Jira source over the fake Atlassian, reached through the injected
// transport, with its own vault (a key store in memory), a scripted mail
// side and a manual clock.

#include "hub/token_vault.hpp"
#include "jira/jira_connector.hpp"
#include "os/aes_gcm_protector.hpp"
#include "os/clock.hpp"
#include "support/fake_atlassian.hpp"
#include "support/fake_connector.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelvo::testing {

// Milliseconds; tests state other times as an offset from it, such as 14 * 60'000 for 14 minutes.
inline constexpr int64_t jira_now = 1'750'000'000'000;

// Empty until a key is saved. SetUp makes a new one for every test, so no key carries over.
struct JiraMemoryKeys final : KeyStore {
    std::optional<VaultKey> key;
    std::expected<std::optional<VaultKey>, std::string> load() override { return key; }
    std::expected<void, std::string> save(VaultKey const& value) override
    {
        key = value;
        return {};
    }
};

inline ManualClock& jira_clock()
{
    // One clock serves all tests of the program, which is why SetUp sets it back.
    static ManualClock clock(jira_now);
    return clock;
}

inline nlohmann::json issue(
    std::string const& key, std::string const& summary, nlohmann::json reporter = nullptr)
{
    // Without a reporter the member is there but null.
    return { { "key", key }, { "fields", { { "summary", summary }, { "reporter", std::move(reporter) } } } };
}

inline SourceItem mail_item(std::string const& id, std::string const& title)
{
    SourceItem item;
    item.source = "jira";
    item.source_id = id;
    item.title = title;
    return item;
}

inline ConnectorStatus jira_status(ConnectorState state, std::string detail, bool account)
{
    ConnectorStatus status;
    status.state = state;
    status.detail = std::move(detail);
    status.account = account;
    // Statuses are compared whole, so this member must match too.
    status.local = true;
    return status;
}

class JiraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        jira_clock().set_now_ms(jira_now);
        // Replaces the clock of the whole program; TearDown has to undo it.
        set_clock(&jira_clock());
        vault = load_vault(
            folder.path(), std::make_shared<AesGcmProtector>(std::make_shared<JiraMemoryKeys>()));
        mail = std::make_shared<FakeConnector>("jira", "Jira");
        make_connector();
    }

    void TearDown() override
    {
        // Dropping the connector waits for its background work, which may still use the clock, the
        // callbacks and m_mutex.
        connector.reset();
        set_clock(nullptr);
    }

    // Can be called again to get a connector without remembered state over the same vault and
    // fakes.
    void make_connector()
    {
        JiraCallbacks callbacks;
        // The lock covers the list alone. The browser function runs outside it, since it may take
        // long or call back into the fixture.
        callbacks.open_in_browser = [this](std::string const& url) {
            {
                std::lock_guard lock(m_mutex);
                opened.push_back(url);
            }
            if (browser)
                browser(url);
        };
        callbacks.open_jira_keys = [this] {
            std::lock_guard lock(m_mutex);
            return open_keys;
        };
        callbacks.muted_jira_projects = [this] {
            std::lock_guard lock(m_mutex);
            return muted;
        };
        connector = std::make_shared<JiraConnector>("acme.atlassian.net",
            AtlassianHosts { FakeAtlassian::mcp_host, FakeAtlassian::auth_host }, vault,
            atlassian.transport(), mail, std::move(callbacks));
    }

    // A stored sign-in as the sign-in leaves it, with tokens the fake knows.
    std::string sign_in_directly(nlohmann::json extra = nlohmann::json::object())
    {
        auto [access, refresh] = atlassian.issue_tokens("client-0");
        nlohmann::json stored { { "accessToken", access }, { "refreshToken", refresh },
            { "expiresAt", jira_now + 3'600'000 }, { "clientId", "client-0" },
            { "accountId", FakeAtlassian::account_id }, { "name", "Ana Lima" } };
        // A merge patch replaces members and removes those given as null: { "refreshToken",
        // nullptr } stores a sign-in without a refresh token.
        stored.merge_patch(extra);
        EXPECT_TRUE(set_vault_entry(*vault, "jira", stored));
        return access;
    }

    // Reads the vault anew, so it shows what is stored and not what the connector remembers.
    std::optional<nlohmann::json> entry() { return vault_entry(*vault, "jira"); }
    JiraAccount& account() { return connector->account(); }

    TempFolder folder;
    FakeAtlassian atlassian;
    std::shared_ptr<TokenVault> vault;
    std::shared_ptr<FakeConnector> mail;
    std::shared_ptr<JiraConnector> connector;
    std::vector<std::string> open_keys;
    std::vector<std::string> muted;
    std::function<void(std::string const&)> browser;
    std::vector<std::string> opened;

private:
    std::mutex m_mutex;
};

} // namespace zelvo::testing
