/*
 * Builds a fresh connector for each test and ties its callbacks to members of the fixture, so a
 * test steers the connector by setting those members and reads back what it did. The clock and the
 * log sink are process-wide: SetUp installs them before the connector exists, and TearDown removes
 * them only after it is destroyed. A test can store a sign-in directly or go through the
 * connector's own sign-in; both end in the same vault entry.
 */
#pragma once

// A Slack source over the fake Slack, reached through the injected
// transport, with its own vault (a key store in memory), a manual clock and
// the lines it writes to standard error.

#include "hub/token_vault.hpp"
#include "os/aes_gcm_protector.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "slack/slack_connector.hpp"
#include "support/fake_slack.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelvo::testing {

inline constexpr int64_t slack_now = 1'750'000'000'000;

// An empty key means that none has been saved yet, which load reports as a success without a
// value, not as an error.
struct MemoryKeys final : KeyStore {
    std::optional<VaultKey> key;
    std::expected<std::optional<VaultKey>, std::string> load() override { return key; }
    std::expected<void, std::string> save(VaultKey const& value) override
    {
        key = value;
        return {};
    }
};

inline ManualClock& slack_clock()
{
    static ManualClock clock(slack_now); // never destroyed: a scan thread may read it late
    return clock;
}

class SlackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is shared by all tests in the process, so each one sets it back to the same
        // start.
        slack_clock().set_now_ms(slack_now);
        set_clock(&slack_clock());
        set_diagnostic_sink([this](std::string_view line) {
            std::lock_guard lock(m_lines_mutex);
            m_lines.emplace_back(line);
        });
        vault = load_vault(folder.path(), std::make_shared<AesGcmProtector>(std::make_shared<MemoryKeys>()));
        make_connector();
    }

    void TearDown() override
    {
        connector.reset();
        set_diagnostic_sink(nullptr);
        set_clock(nullptr);
    }

    void make_connector(std::string client_id = FakeSlack::client_id, bool reply_scan = false)
    {
        SlackCallbacks callbacks;
        callbacks.open_in_browser = [this](std::string const& url) {
            // The lock is held while browser runs, so a browser function must not call lines() or
            // write a diagnostic on the same thread: the mutex is not recursive.
            std::lock_guard lock(m_lines_mutex);
            opened.push_back(url);
            if (browser)
                browser(url);
        };
        // The members are read at each call, so a test may change them after the connector is
        // built.
        callbacks.slack_todos_to_recheck = [this] { return recheck; };
        callbacks.open_slack_reply_ids = [this] { return open_replies; };
        connector = std::make_shared<SlackConnector>(
            std::move(client_id), vault, slack.transport(), std::move(callbacks), reply_scan);
    }

    // A stored sign-in as the sign-in leaves it, with a token the fake knows.
    std::string sign_in_directly(
        nlohmann::json extra = nlohmann::json::object(), std::string const& scope = "todos:read,todos:write")
    {
        auto token = slack.issue_token(scope);
        nlohmann::json entry { { "accessToken", token }, { "refreshToken", slack.refresh_token() },
            { "expiresAt", slack_now + 43'200'000 }, { "userId", FakeSlack::user_id }, { "team", "Acme" },
            { "scope", scope } };
        // Keys in extra replace the defaults, and a null value removes its key. An argument of {}
        // arrives as JSON null, and merging that would replace the whole entry, so anything but an
        // object is skipped.
        if (extra.is_object())
            entry.merge_patch(extra);
        EXPECT_TRUE(set_vault_entry(*vault, "slack", entry));
        return token;
    }

    std::optional<nlohmann::json> entry() { return vault_entry(*vault, "slack"); }

    std::vector<std::string> lines()
    {
        std::lock_guard lock(m_lines_mutex);
        return m_lines;
    }

    TempFolder folder;
    FakeSlack slack;
    std::shared_ptr<TokenVault> vault;
    std::shared_ptr<SlackConnector> connector;
    std::vector<std::string> recheck;
    std::vector<std::string> open_replies;
    std::function<void(std::string const&)> browser;
    std::vector<std::string> opened;

private:
    std::mutex m_lines_mutex;
    std::vector<std::string> m_lines;
};

} // namespace zelvo::testing
