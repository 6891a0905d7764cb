// The Jira source in the real program: zelvo-headless in a private network
// and mount namespace, where the installation's two Atlassian hosts are our
// fakes on port 443 behind a test authority that stands in for the system's:
// the authorization server (C++) at 127.0.0.1 and the MCP server (Node, on
// the official MCP SDK) at 127.0.0.2. The tracker's notification mail comes
// from the mail reader's test store. The test plays the browser and the user;
// the sign-in is kept in a keyring on a private session bus.

#include "mailread/maildir_fixture_support.hpp"
#include "os/child_process.hpp"
#include "os/line_child.hpp"
#include "startup/startup_support.hpp"
#include "support/fake_atlassian.hpp"
#include "support/fake_slack.hpp"
#include "support/https_server.hpp"
#include "support/private_network.hpp"
#include "support/session_services.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <expected>
#include <fmt/ranges.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <tuple>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Sent with each invoke as the address of the calling window.
constexpr char const* panel_url = "zelvo://localhost/panel.html";
constexpr char const* untrusted = "Atlassian sent Zelvo to an address it does not trust";

// The real time, from which the program's manual clock and the mail's dates start.
int64_t wall_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The authorization server at 127.0.0.1, the MCP server at 127.0.0.2, both on port 443.
std::expected<TestCertificates, std::string> const& atlassian_network()
{
    return private_network(
        { { FakeAtlassian::auth_host, "127.0.0.1" }, { FakeAtlassian::mcp_host, "127.0.0.2" } });
}

// The reporter has a name but no account id, so it does not match the signed-in user.
json issue(std::string const& key, std::string const& summary)
{
    return { { "key", key },
        { "fields", { { "summary", summary }, { "reporter", { { "displayName", "Lee Park" } } } } } };
}

// The MCP server in Node, started in this namespace; it says "listening" once it serves.
class McpServerProcess {
public:
    // Returns once the server has said that it serves, or with the reason why it does not. A
    // missing node or SDK is told apart first, so that a machine without them gives a clear
    // message instead of a startup failure.
    std::expected<void, std::string> start(TestCertificates const& certificates, fs::path const& state)
    {
        auto node = find_program("node");
        if (!node)
            return std::unexpected(std::string("node is not installed"));
        fs::path const folder = fs::path(ZELVO_TEST_SOURCE_DIR) / "jira" / "mcp-server";
        if (!fs::exists(folder / "node_modules" / "@modelcontextprotocol" / "sdk"))
            return std::unexpected(std::string("the MCP SDK is not installed: npm ci in ") + folder.string());
        ChildSpec spec;
        spec.program = *node;
        spec.args = { (folder / "server.mjs").string(), "127.0.0.2", "443", certificates.certificate.string(),
            certificates.key.string(), certificates.authority.string(),
            fmt::format("https://{}", FakeAtlassian::auth_host), state.string() };
        spec.environment = std::vector<std::pair<std::string, std::string>> { { "PATH", "/usr/bin:/bin" } };
        // Both callbacks take the lock and wake the waiter, because lines and the end of the child
        // can arrive while start waits below.
        auto child = start_line_child(
            spec,
            [this](std::string_view line) {
                std::lock_guard lock(m_mutex);
                m_lines.emplace_back(line);
                m_changed.notify_all();
            },
            [this] {
                std::lock_guard lock(m_mutex);
                m_ended = true;
                m_changed.notify_all();
            });
        if (!child)
            return std::unexpected(child.error());
        m_child = std::move(*child);
        std::unique_lock lock(m_mutex);
        // Waiting for the end as well lets a server that stops at once fail the test now and not
        // after 60 seconds.
        m_changed.wait_for(
            lock, 60s, [&] { return m_ended || std::ranges::count(m_lines, "listening") > 0; });
        // The wait can end by the line, by the child's end or by the timeout. Looking again tells
        // success from the other two, and what the server printed goes into the error.
        if (std::ranges::count(m_lines, "listening") == 0)
            return std::unexpected(fmt::format("the MCP server did not start: {}", fmt::join(m_lines, "\n")));
        return {};
    }

    std::vector<std::string> lines()
    {
        // Returns a copy made under the lock, since more lines may arrive while the caller reads.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_ended { false };
    // Declared last and so destroyed first: its callbacks use the mutex, the condition and the
    // lines above.
    LineChild m_child;
};

// Runs the real program against both servers. Tests steer the authorization side through the fake
// object and the MCP server through the control file, and they talk to the program in JSON lines.
// Fetches run in the background, so a test sends one and then polls the panel, the database or the
// server's log with until.
class JiraProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const& network = atlassian_network();
        ASSERT_TRUE(network) << network.error();
        if (auto missing = missing_program({ "dbus-daemon", "gnome-keyring-daemon" }))
            GTEST_FAIL() << *missing;
        // Hands every request on to the fake, whose record of requests the tests read afterwards.
        server.emplace(
            *network, [this](ServedRequest const& request) { return atlassian.serve(request); }, 443);
        // The MCP server's answers start with no issues; a later change of sessionEpoch makes it
        // drop its sessions.
        control
            = json { { "assigned", json::array() }, { "finished", json::array() }, { "sessionEpoch", 0 } };
        // Written before the server starts, so that it finds a control file from its first request
        // on.
        write_control();
        auto started = mcp.start(*network, state.path());
        ASSERT_TRUE(started) << started.error();
        auto started_bus = SessionBus::start();
        ASSERT_TRUE(started_bus) << started_bus.error();
        bus.emplace(std::move(*started_bus));
        // The keyring is started with this folder as its home, so it has to exist by then.
        fs::create_directories(folders.home());
        auto started_keyring = Keyring::start(*bus, folders.home());
        ASSERT_TRUE(started_keyring) << started_keyring.error();
        keyring.emplace(std::move(*started_keyring));
        // Tells the program which bus to use, so that it meets this keyring and not the user's.
        folders.bus_address = bus->address();

        // The mail and the program's clock share one starting time, so the mail has the same age
        // for the program however long the setup took.
        int64_t const now = wall_now_ms();
        make_maildir(folders.home() / "Maildir", now);
        fs::create_directories(folders.data_folder());
        // Names the site whose tickets are searched; the task addresses checked below begin with
        // it.
        write_file(folders.data_folder() / "installation.json",
            json { { "trackerSite", "acme.atlassian.net" } }.dump());
        // Started last, when the servers, the keyring, the mail and the settings it depends on are
        // in place.
        program.emplace(folders, std::vector<std::string> { "--manual-clock", std::to_string(now) });
        ASSERT_TRUE(program->wait_started());
    }

    void TearDown() override
    {
        // The output is printed before the program is dropped, because error_lines is asked of
        // that object.
        if (HasFailure() && program) {
            std::cerr << fmt::format("zelvo-headless said:\n{}\n", fmt::join(program->error_lines(), "\n"));
            std::cerr << fmt::format("the MCP server said:\n{}\n", fmt::join(mcp.lines(), "\n"));
        }
        // Ends the program while its servers, bus and keyring are still up.
        program.reset();
    }

    void write_control()
    {
        // Writes a second file and renames it over the first. Within one folder the rename swaps
        // the file in one step, so the server reads the old or the new control and never half of
        // one.
        write_file(state / "control.next", control.dump());
        fs::rename(state / "control.next", state / "control.json");
    }

    // The MCP server's log: one object per request.
    std::vector<json> mcp_log()
    {
        // Without a log file the loop does not run and the list is empty, as before the first
        // request.
        std::vector<json> entries;
        std::ifstream in(state / "log.jsonl");
        for (std::string line; std::getline(in, line);)
            entries.push_back(json::parse(line));
        return entries;
    }

    int tool_calls(std::string const& tool)
    {
        // The default is a null JSON value and not a string, because reading a member that is null
        // as a string would throw.
        return static_cast<int>(std::ranges::count_if(mcp_log(), [&](json const& entry) {
            return entry.value("method", json()) == "tools/call" && entry.value("tool", json()) == tool;
        }));
    }

    json invoke(std::string const& channel, json arg = nullptr)
    {
        // Waits for the answer, so it suits commands that finish without further help from the
        // test.
        return program->request({ { "op", "invoke" }, { "window", "panel" }, { "url", panel_url },
            { "command", "panel" }, { "args", { { "channel", channel }, { "arg", std::move(arg) } } } });
    }

    int send(std::string const& channel, json arg = nullptr)
    {
        // Does not wait. The id lets the caller pick out the answer later, which the sign-in
        // needs: it answers only after the test has visited the browser page.
        int const id = m_next_id++;
        program->send({ { "id", id }, { "op", "invoke" }, { "window", "panel" }, { "url", panel_url },
            { "command", "panel" }, { "args", { { "channel", channel }, { "arg", std::move(arg) } } } });
        return id;
    }

    // Moves the program's clock and waits for the answer, so a command sent next meets the new
    // time.
    void advance(int64_t ms) { (void)program->request({ { "op", "clock" }, { "advance", ms } }); }

    // Waits until `done` holds; the program's clock creeps on meanwhile.
    bool until(std::function<bool()> const& done, std::chrono::seconds limit = 120s)
    {
        // The limit is real time; the manual clock does not count against it.
        auto const end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // Each round moves the program's clock by 50 ms, then waits up to 100 ms of real time,
            // as the predicate accepts no line. A full 120 s is about 1'200 rounds, or one minute
            // for the program, so polling alone hardly brings a timed search nearer.
            advance(50);
            (void)program->wait_output([](json const&) { return false; }, 100ms);
        }
        return true;
    }

    void fetch_now() { (void)send("sync:fetch"); }

    // Opens the database anew for each query. The columns of a row are joined by a bar, as in
    // "ABC-12|0".
    std::vector<std::string> rows(std::string const& sql)
    {
        Database database = connect(folders.database());
        return rows_of(database, sql);
    }

    json jira_status() { return invoke("panel:get")["value"]["connectors"]["jira"]; }

    // The user's sign-in, the test playing the browser; the sign-in's answer.
    json sign_in(bool visits_browser = true)
    {
        // Counts the links opened before this sign-in, because the wait below meets those lines
        // again. At a second sign-in with one old link, 1 > 1 is false and 2 > 1 picks the new
        // one.
        std::size_t links_before = 0;
        for (auto const& line : program->output())
            links_before += line.is_object() && line.value("type", "") == "open-link";
        int const id = send("connector:signIn", "jira");
        if (visits_browser) {
            std::size_t links = 0;
            auto opened = program->wait_output([&](json const& line) {
                return line.value("type", "") == "open-link" && ++links > links_before;
            });
            EXPECT_TRUE(opened) << "no page opened";
            // EXPECT does not leave the function and ASSERT cannot be used where a value is
            // returned, so each failed step returns null by hand.
            if (!opened)
                return nullptr;
            auto redirect = atlassian.authorize(opened->value("url", ""));
            EXPECT_TRUE(redirect) << redirect.error();
            if (!redirect)
                return nullptr;
            // Plays the redirect: this request brings the code to the program's listener.
            EXPECT_EQ(loopback_get(*redirect), 200);
        }
        // Compares the id as well, since answers to other commands may come in between.
        auto answer = program->wait_output(
            [&](json const& line) { return line.value("type", "") == "answer" && line.value("id", 0) == id; },
            60s);
        // A timeout gives null, which differs from any expected answer and so fails the caller's
        // comparison.
        return answer ? (*answer)["value"] : json(nullptr);
    }

    // The order matters because members are destroyed from the last to the first: the server that
    // calls this fake goes before it, and the keyring goes before its bus.
    FakeAtlassian atlassian;
    std::optional<HttpsTestServer> server;
    TempFolder state;
    json control;
    McpServerProcess mcp;
    StartupFolders folders;
    std::optional<SessionBus> bus;
    std::optional<Keyring> keyring;
    std::optional<HeadlessChild> program;

private:
    // Starts at 1 because a line without an id is read as 0 and must not match.
    int m_next_id { 1 };
};

TEST_F(JiraProgram, AddressesOffTheTwoHostsAreRefusedBeforeAnyRequestGoesThere)
{
    // The wrong scheme, a wrong port, an address in place of a name, and a foreign host. The first
    // two have the right host name, and the third is where the fake really listens, so the whole
    // origin has to be checked.
    for (auto const* issuer : { "http://cf.mcp.atlassian.com", "https://cf.mcp.atlassian.com:8443",
             "https://127.0.0.1", "https://auth.evil.example" }) {
        control["protectedResource"]
            = { { "resource", "https://mcp.atlassian.com/v2/mcp" }, { "authorization_servers", { issuer } } };
        write_control();
        // No browser visit: the refusal has to come before a page is opened.
        EXPECT_EQ(sign_in(false), json({ { "ok", false }, { "error", untrusted } })) << issuer;
    }
    // Brings back the server's own answer, so that discovery gets as far as the token endpoint,
    // which now has port 444.
    control.erase("protectedResource");
    write_control();
    atlassian.edit([](FakeAtlassian& fake) {
        fake.metadata["token_endpoint"] = "https://cf.mcp.atlassian.com:444/v1/token";
    });
    EXPECT_EQ(sign_in(false), json({ { "ok", false }, { "error", untrusted } }));
    EXPECT_EQ(atlassian.registrations(), 0);
    // Reading metadata takes GET requests; a POST would mean that a registration or a token
    // request had gone out.
    for (auto const& request : atlassian.requests())
        EXPECT_TRUE(request.method == "GET") << request.url;
    // The default is true so that a missing member fails the check.
    EXPECT_EQ(jira_status().value("account", true), false);
}

TEST_F(JiraProgram, AssignedIssuesSyncBesideTheTrackerMailUntilTheGrantIsRevoked)
{
    // Without a sign-in the source still turns the tracker's mail into tasks.
    ASSERT_TRUE(invoke("settings:source", { { "id", "jira" }, { "on", true } }).value("ok", false));
    std::string const jira_tasks
        = "SELECT source_id, done FROM tasks WHERE source = 'jira' AND deleted_at IS NULL ORDER BY source_id";
    ASSERT_TRUE(until([&] { return rows(jira_tasks).size() == 1; })) << fmt::format("{}", rows(jira_tasks));
    // The last column is the done flag, so 0 is an open task.
    EXPECT_EQ(rows(jira_tasks), (std::vector<std::string> { "ABC-12|0" }));
    EXPECT_EQ(jira_status().value("account", true), false);

    // The first sign-in registers a client and stores the tokens, sealed.
    control["assigned"] = { issue("ABC-12", "Fix login"), issue("XYZ-9", "Ship the new page") };
    write_control();
    ASSERT_EQ(sign_in(), json({ { "ok", true } }));
    EXPECT_EQ(atlassian.registrations(), 1);
    ASSERT_TRUE(until([&] { return rows(jira_tasks).size() == 2; })) << fmt::format("{}", rows(jira_tasks));
    EXPECT_EQ(rows(jira_tasks), (std::vector<std::string> { "ABC-12|0", "XYZ-9|0" }))
        << "the issue and the tracker mail of ABC-12 are one task";
    EXPECT_EQ(rows("SELECT title, url FROM tasks WHERE source_id = 'XYZ-9'"),
        (std::vector<std::string> { "XYZ-9 Ship the new page|https://acme.atlassian.net/browse/XYZ-9" }));
    auto const status = jira_status();
    EXPECT_EQ(status.value("state", ""), "connected");
    EXPECT_EQ(status.value("detail", ""), "Ana Lima: 2 assigned tickets · Mentions from your mail");
    auto const log = mcp_log();
    std::string const token = log.back().value("token", "");
    // An empty token would be found in every text and would make the searches for it below
    // meaningless.
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(file_bytes(folders.data_folder() / "zelvo-secrets.bin").find(token), std::string::npos);

    // A second sign-in reuses the client.
    ASSERT_EQ(sign_in(), json({ { "ok", true } }));
    EXPECT_EQ(atlassian.registrations(), 1);

    // Done at the tracker, ABC-12's task closes with the next search.
    // json::array: some compilers read braces around one JSON value as a copy of it.
    control["assigned"] = json::array({ issue("XYZ-9", "Ship the new page") });
    // ABC-12 moves from one list to the other: its open task is missing from the assigned issues,
    // which leads to the search for finished ones.
    control["finished"] = json::array({ issue("ABC-12", "Fix login") });
    write_control();
    fetch_now();
    ASSERT_TRUE(
        until([&] { return rows("SELECT done FROM tasks WHERE source_id = 'ABC-12'").at(0) == "1"; }));

    // Five minutes before the token's hour ends, the next search refreshes it first.
    int const token_posts = atlassian.count("POST https://cf.mcp.atlassian.com/v1/token");
    // Marks the place in the log after which entries belong to the next fetch.
    std::size_t const calls_before = mcp_log().size();
    atlassian.expire_access_tokens(); // an MCP call with the old token would be refused
    // 56 minutes: less than four minutes of the token's hour remain, which is inside the margin
    // for refreshing early.
    advance(3'600'000 - 240'000);
    fetch_now();
    ASSERT_TRUE(until([&] {
        return tool_calls("searchJiraIssuesUsingJql") > 0 && mcp_log().size() > calls_before
            && mcp_log().back().value("method", json()) == "tools/call";
    }));
    // Exactly one more post: the refresh happens once and before the search, not again after a
    // refusal.
    EXPECT_EQ(atlassian.count("POST https://cf.mcp.atlassian.com/v1/token"), token_posts + 1);
    auto const later = mcp_log();
    for (std::size_t i = calls_before; i < later.size(); ++i)
        EXPECT_NE(later[i].value("token", ""), token) << "an MCP call with the old token";

    // A session the server dropped is opened again and the search goes on.
    auto count_initialize = [&] {
        return std::ranges::count_if(
            mcp_log(), [](json const& e) { return e.value("method", json()) == "initialize"; });
    };
    // Both counts are taken before the epoch changes, so that the wait below sees growth caused by
    // the dropped session.
    auto const initialized = count_initialize();
    int const searches = tool_calls("searchJiraIssuesUsingJql");
    control["sessionEpoch"] = 1;
    write_control();
    fetch_now();
    // Two more calls are expected, the one on the dropped session and its repeat, with a new
    // initialize as the sign that a session was opened.
    ASSERT_TRUE(until([&] {
        return tool_calls("searchJiraIssuesUsingJql") >= searches + 2 && count_initialize() > initialized;
    }));
    EXPECT_EQ(jira_status().value("state", ""), "connected");

    // A tool error, then a result that is not JSON, show in the status until a search succeeds.
    for (auto const& [key, value, detail] :
        { std::tuple { "toolError", json("JQL is broken"), "Atlassian could not search Jira: JQL is broken" },
            std::tuple { "malformed", json(true), "Atlassian returned an unexpected answer" } }) {
        control[key] = value;
        write_control();
        fetch_now();
        ASSERT_TRUE(until([&] { return jira_status().value("detail", "") == detail; }))
            << jira_status().dump();
        EXPECT_EQ(jira_status().value("state", ""), "error");
        // Removes this failure before the next one is set, so they do not mix. After the last
        // round the write below puts the clean control in place.
        control.erase(key);
    }
    write_control();
    fetch_now();
    ASSERT_TRUE(until([&] { return jira_status().value("state", "") == "connected"; }))
        << jira_status().dump();

    // A revoked grant signs the user out with the tracker's word; the mail goes on.
    atlassian.revoke_refresh_tokens();
    fetch_now();
    // The sign-out happens in the background fetch, so the test waits for the account to go before
    // it reads the detail.
    ASSERT_TRUE(until([&] { return jira_status().value("account", true) == false; })) << jira_status().dump();
    EXPECT_EQ(jira_status().value("detail", ""),
        "Mentions from your mail · Atlassian signed Zelvo out: sign in again");
    EXPECT_TRUE(atlassian.problems().empty()) << fmt::format("{}", fmt::join(atlassian.problems(), "\n"));
    // The token must not show up in what the program writes to its error output either.
    for (auto const& line : program->error_lines())
        EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(JiraProgram, SignOutRevokesTheRefreshTokenAndKeepsTheClient)
{
    ASSERT_EQ(sign_in(), json({ { "ok", true } }));
    ASSERT_TRUE(invoke("connector:signOut", "jira").is_object());
    // The command can answer before the revocation is sent, so the test waits for it.
    ASSERT_TRUE(until([&] { return atlassian.revocations().size() == 1; }));
    EXPECT_EQ(field_of(atlassian.revocations()[0], "token_type_hint"), "refresh_token");
    EXPECT_EQ(jira_status().value("account", true), false);
    ASSERT_EQ(sign_in(), json({ { "ok", true } }));
    // Still one registration: signing out drops the tokens but keeps the client for the next
    // sign-in.
    EXPECT_EQ(atlassian.registrations(), 1);
}

} // namespace
} // namespace zelvo::testing
