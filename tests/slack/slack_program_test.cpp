// The Slack source in the real program: zelvo-headless in a private network
// and mount namespace, where slack.com is our fake on 127.0.0.1:443 behind a
// test authority that stands in for the system's. The test plays the browser
// and the user; the sign-in is kept in a keyring on a private session bus.

#include "startup/startup_support.hpp"
#include "support/fake_slack.hpp"
#include "support/https_server.hpp"
#include "support/private_network.hpp"
#include "support/session_services.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <expected>
#include <fmt/ranges.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr int64_t start_ms = 1'750'000'000'000;
constexpr char const* panel_url = "zelvo://localhost/panel.html";

std::expected<TestCertificates, std::string> const& slack_network()
{
    return private_network({ { "slack.com", "127.0.0.1" } });
}

json linked_todo(std::string id, std::string title)
{
    return { { "id", std::move(id) }, { "title", std::move(title) },
        { "permalink", "https://acme.slack.com/archives/C1/p" + std::to_string(title.size()) } };
}

class SlackProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const& network = slack_network();
        ASSERT_TRUE(network) << network.error();
        if (auto missing = missing_program({ "dbus-daemon", "gnome-keyring-daemon" }))
            GTEST_FAIL() << *missing;
        server.emplace(
            *network, [this](ServedRequest const& request) { return slack.serve(request); }, 443);
        auto started_bus = SessionBus::start();
        ASSERT_TRUE(started_bus) << started_bus.error();
        bus.emplace(std::move(*started_bus));
        fs::create_directories(folders.home());
        auto started_keyring = Keyring::start(*bus, folders.home());
        ASSERT_TRUE(started_keyring) << started_keyring.error();
        keyring.emplace(std::move(*started_keyring));
        folders.bus_address = bus->address();

        fs::create_directories(folders.data_folder());
        write_file(folders.data_folder() / "installation.json",
            json { { "slackClientId", FakeSlack::client_id } }.dump());
        slack.add_todo("pending", linked_todo("Tplan", "Review the launch plan"));
        slack.add_todo("snoozed", linked_todo("Tfig", "Send the figures to Ana"));
        program.emplace(folders, std::vector<std::string> { "--manual-clock", std::to_string(start_ms) });
        ASSERT_TRUE(program->wait_started());
    }

    void TearDown() override
    {
        if (HasFailure() && program)
            std::cerr << fmt::format("zelvo-headless said:\n{}\n", fmt::join(program->error_lines(), "\n"));
        program.reset();
    }

    json invoke(std::string const& channel, json arg = nullptr)
    {
        return program->request({ { "op", "invoke" }, { "window", "panel" }, { "url", panel_url },
            { "command", "panel" }, { "args", { { "channel", channel }, { "arg", std::move(arg) } } } });
    }

    // The channel's request; its answer comes later, as `answered` sees.
    int send(std::string const& channel, json arg = nullptr)
    {
        int const id = m_next_id++;
        program->send({ { "id", id }, { "op", "invoke" }, { "window", "panel" }, { "url", panel_url },
            { "command", "panel" }, { "args", { { "channel", channel }, { "arg", std::move(arg) } } } });
        return id;
    }

    void advance(int64_t ms) { (void)program->request({ { "op", "clock" }, { "advance", ms } }); }

    // Waits until `done` holds. The program's clock creeps on meanwhile, at
    // most half as fast as the wall clock, so that a cycle's wait on it ends
    // and a fetch on a slow machine is still within its time.
    bool until(std::function<bool()> const& done, std::chrono::seconds limit = 120s)
    {
        auto const end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            advance(50);
            (void)program->wait_output([](json const&) { return false; }, 100ms);
        }
        return true;
    }

    // The user's Fetch now; the checks wait for what it brings, since a cycle
    // already under way answers it at once and runs it after its own.
    void fetch_now() { (void)send("sync:fetch"); }

    // Each row's columns joined by "|".
    std::vector<std::string> rows(std::string const& sql)
    {
        Database database = connect(folders.database());
        return rows_of(database, sql);
    }

    json slack_status() { return invoke("panel:get")["value"]["connectors"]["slack"]; }

    // The user's sign-in: the program opens the authorisation page, the
    // browser (this test) is sent back to the program's loopback listener.
    void sign_in()
    {
        std::size_t const links_before = opened_links().size();
        int const id = send("connector:signIn", "slack");
        std::size_t links = 0;
        auto opened = program->wait_output([&](json const& line) {
            return line.value("type", "") == "open-link" && ++links > links_before;
        });
        ASSERT_TRUE(opened) << "no page opened";
        std::string const url = opened->value("url", "");
        authorize_url = url;
        auto redirect = slack.authorize(url);
        ASSERT_TRUE(redirect) << redirect.error();
        EXPECT_EQ(loopback_get(*redirect), 200);
        auto answer = program->wait_output([&](json const& line) {
            return line.value("type", "") == "answer" && line.value("id", 0) == id;
        });
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["value"], json({ { "ok", true } })) << answer->dump();
    }

    std::vector<std::string> opened_links()
    {
        std::vector<std::string> links;
        for (auto const& line : program->output())
            if (line.is_object() && line.value("type", "") == "open-link")
                links.push_back(line.value("url", ""));
        return links;
    }

    // The token of the newest to-do listing.
    std::string listing_token()
    {
        std::string token;
        for (auto const& call : slack.calls())
            if (call.method == "todos.list")
                token = call.token;
        return token;
    }

    bool answered(int id)
    {
        return program
            ->wait_output(
                [&](json const& line) {
                    return line.value("type", "") == "answer" && line.value("id", 0) == id;
                },
                0ms)
            .has_value();
    }

    FakeSlack slack;
    std::optional<HttpsTestServer> server;
    StartupFolders folders;
    std::optional<SessionBus> bus;
    std::optional<Keyring> keyring;
    std::optional<HeadlessChild> program;
    std::string authorize_url;

private:
    int m_next_id { 1 };
};

TEST_F(SlackProgram, ToDosSyncAndTheUsersChangesGoBackWithBackOffUntilSignOutEndsTheGrant)
{
    ASSERT_TRUE(invoke("settings:source", { { "id", "slack" }, { "on", true } }).value("ok", false));
    EXPECT_EQ(slack_status().value("state", ""), "signed-out");
    ASSERT_NO_FATAL_FAILURE(sign_in());
    // With the reply scan switched off, as start-up builds it, the sign-in asks for the to-dos only.
    EXPECT_NE(authorize_url.find("&scope=&user_scope=todos%3Aread%2Ctodos%3Awrite&"), std::string::npos)
        << authorize_url;

    // A sign-in with the source on starts a cycle: both open to-dos become tasks.
    std::string const open_tasks
        = "SELECT source_id, title, done FROM tasks WHERE source = 'slack' AND deleted_at IS NULL ORDER BY "
          "source_id";
    ASSERT_TRUE(until([&] { return rows(open_tasks).size() == 2; })) << fmt::format("{}", rows(open_tasks));
    EXPECT_EQ(rows(open_tasks),
        (std::vector<std::string> { "Tfig|Send the figures to Ana|0", "Tplan|Review the launch plan|0" }));
    EXPECT_EQ(slack_status(), json({ { "state", "connected" }, { "team", "Acme" } }));
    // The sign-in is sealed in the data folder with the keyring's key, not kept in clear.
    auto const vault = file_bytes(folders.data_folder() / "zelvo-secrets.bin");
    std::string const token = listing_token();
    ASSERT_FALSE(token.empty());
    EXPECT_FALSE(vault.empty());
    EXPECT_EQ(vault.find(token), std::string::npos);

    // The user completes the plan; Slack refuses the first write for a moment and
    // the change waits its back-off in the outbox.
    slack.misbehave("todos.update", slack_refusal("internal_error"));
    auto const plan_id = rows("SELECT id FROM tasks WHERE source_id = 'Tplan'").at(0);
    ASSERT_TRUE(invoke("task:toggle", plan_id).value("ok", false));
    std::string const outbox = "SELECT source_id, action, attempts, last_error FROM outbox";
    ASSERT_TRUE(until([&] {
        return rows(outbox).size() == 1 && rows(outbox)[0].find("|1|") != std::string::npos;
    })) << fmt::format("{}", rows(outbox));
    EXPECT_EQ(rows(outbox),
        (std::vector<std::string> { "Tplan|complete|1|Slack todos.update failed: internal_error" }));
    EXPECT_EQ(slack.todo_status("Tplan"), "pending");
    advance(61'000);
    fetch_now();
    ASSERT_TRUE(until([&] { return slack.todo_status("Tplan") == "completed" && rows(outbox).empty(); }))
        << fmt::format("{}", rows(outbox));
    EXPECT_EQ(rows("SELECT done FROM tasks WHERE source_id = 'Tplan'"), (std::vector<std::string> { "1" }));

    // Reopened in the panel, it is open at Slack again.
    ASSERT_TRUE(invoke("task:toggle", plan_id).value("ok", false));
    ASSERT_TRUE(until([&] { return slack.todo_status("Tplan") == "pending" && rows(outbox).empty(); }));

    // Completed at Slack, the figures' task closes with the next cycle.
    slack.set_todo_status("Tfig", "completed");
    fetch_now();
    ASSERT_TRUE(until([&] { return rows("SELECT done FROM tasks WHERE source_id = 'Tfig'").at(0) == "1"; }));
    EXPECT_EQ(rows("SELECT done FROM tasks WHERE source_id = 'Tplan'"), (std::vector<std::string> { "0" }));

    // Four minutes before the token's twelve hours end, the next cycle refreshes
    // it first and lists with the new one.
    int const refreshes_before = slack.count("oauth.v2.access");
    advance(43'200'000 - 240'000);
    fetch_now();
    ASSERT_TRUE(until([&] {
        return slack.count("oauth.v2.access") == refreshes_before + 1 && listing_token() != token
            && !listing_token().empty();
    }));
    std::string const fresh = listing_token();
    EXPECT_TRUE(slack.token_live(fresh));
    EXPECT_EQ(slack_status().value("state", ""), "connected");

    // Sign-out forgets the sign-in at once and ends the grant at Slack.
    ASSERT_TRUE(invoke("connector:signOut", "slack").value("ok", false));
    EXPECT_EQ(slack_status(), json({ { "state", "signed-out" } }));
    ASSERT_TRUE(until([&] { return slack.count("auth.revoke") == 1; }));
    EXPECT_FALSE(slack.token_live(fresh));

    // Start-up builds the reply scan switched off: nothing but the to-do methods was called.
    for (auto const& call : slack.calls())
        EXPECT_TRUE(call.method.starts_with("todos.") || call.method == "oauth.v2.access"
            || call.method == "auth.revoke" || call.method == "authorize")
            << call.method;
    EXPECT_TRUE(slack.problems().empty()) << fmt::format("{}", fmt::join(slack.problems(), "\n"));
    for (auto const& line : program->error_lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find(fresh), std::string::npos) << line;
    }
}

TEST_F(SlackProgram, ATokenRevokedAtSlackSignsTheUserOutWithSlacksWord)
{
    ASSERT_TRUE(invoke("settings:source", { { "id", "slack" }, { "on", true } }).value("ok", false));
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(until([&] { return !rows("SELECT id FROM tasks WHERE source = 'slack'").empty(); }));
    std::string const token = listing_token();
    slack.revoke_token(token);

    fetch_now();
    json const signed_out { { "state", "signed-out" },
        { "detail", "Slack todos.list failed: token_revoked" } };
    ASSERT_TRUE(until([&] { return slack_status() == signed_out; })) << slack_status().dump();
    // The tasks stay; the program asks Slack nothing more until the user signs in again.
    EXPECT_EQ(rows("SELECT count(*) FROM tasks WHERE source = 'slack' AND done = 0"),
        (std::vector<std::string> { "2" }));
    int const calls = static_cast<int>(slack.calls().size());
    advance(600'000);
    int const later = send("sync:fetch");
    ASSERT_TRUE(until([&] { return answered(later); }));
    EXPECT_EQ(slack_status(), signed_out);
    EXPECT_EQ(static_cast<int>(slack.calls().size()), calls);
    EXPECT_TRUE(std::ranges::any_of(program->error_lines(), [](std::string const& line) {
        return line.find("Slack sync failed: Slack todos.list failed: token_revoked") != std::string::npos;
    })) << fmt::format("{}", fmt::join(program->error_lines(), "\n"));
    for (auto const& line : program->error_lines())
        EXPECT_EQ(line.find(token), std::string::npos) << line;

    // A new sign-in brings the source back.
    ASSERT_NO_FATAL_FAILURE(sign_in());
    fetch_now();
    ASSERT_TRUE(until([&] { return slack_status().value("state", "") == "connected"; }));
    EXPECT_TRUE(slack.problems().empty()) << fmt::format("{}", fmt::join(slack.problems(), "\n"));
}

} // namespace
} // namespace zelvo::testing
