// The AI reader end to end: mail from a Maildir read by the real helper into
// zelvo-headless, judged by a fake Claude Code tool in the user's home, into
// tasks, ledger rows and a run record.

#include "mailread/maildir_fixture_support.hpp"
#include "reader_fixture.hpp"
#include "startup/startup_support.hpp"
#include "store/database.hpp"
#include "store/settings.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

int64_t wall_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ReaderProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_ms = wall_now_ms();
        make_maildir(folders.home() / "Maildir", start_ms);
        fs::create_directories(folders.data_folder());
        write_file(folders.data_folder() / "installation.json",
            R"({"mailDomain":"acme.example","projectManagers":["PM@acme.example"],"employer":"Acme"})");
        auto opened = open_database(folders.database());
        ASSERT_TRUE(opened) << opened.error().text;
        Settings settings = read_settings(json::object());
        settings.sources = { { "mail", true } };
        exec(*opened, "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', '2')");
        auto statement = opened->prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('settings', ?)");
        ASSERT_TRUE(statement && statement->bind_all(settings_to_json(settings).dump()) && statement->run());

        // Signed in, and every mail of a batch a task; it keeps what it was given. A later
        // batch may run while the test reads what an earlier one kept, so each file is
        // replaced whole, never truncated in place.
        std::string verdicts;
        for (int i = 1; i <= 20; ++i)
            verdicts += fmt::format(
                R"({}{{"id":"m{}","is_task":true,"title":"Judged {}","due":"","kind":"request",)"
                R"("confidence":0.9,"done_signal":false,"reason":""}})",
                i == 1 ? "" : ",", i, i);
        write_tool(folders.home() / ".local" / "bin" / "claude",
            "#!/bin/sh\n"
            "if [ \"$1\" = auth ]; then\n"
            "  echo '{\"loggedIn\":true,\"authMethod\":\"claude.ai\",\"apiProvider\":\"firstParty\"}'\n"
            "  exit 0\n"
            "fi\n"
            "printf '%s\\0' \"$@\" > \"$HOME/args.$$\" && mv \"$HOME/args.$$\" \"$HOME/args.bin\"\n"
            "pwd > \"$HOME/folder.$$\" && mv \"$HOME/folder.$$\" \"$HOME/folder.txt\"\n"
            "cat > \"$HOME/input.$$\" && mv \"$HOME/input.$$\" \"$HOME/input.json\"\n"
            "echo "
            "'{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"usage\":{\"input_tokens\":5,"
            "\"output_tokens\":7},\"structured_output\":{\"items\":["
                + verdicts + "]}}'\n");
    }

    void TearDown() override
    {
        if (HasFailure() && program)
            std::cerr << fmt::format("zelvo-headless said:\n{}\n", fmt::join(program->error_lines(), "\n"));
    }

    bool wait_for(HeadlessChild& child, std::string const& sql, std::chrono::seconds limit = 90s)
    {
        return wait_for_count(child, folders.database(), sql, limit);
    }

    StartupFolders folders;
    int64_t start_ms = 0;
    std::optional<HeadlessChild> program;
};

TEST_F(ReaderProgram, FetchNowJudgesNewMailIntoTasks)
{
    auto& child
        = program.emplace(folders, std::vector<std::string> { "--manual-clock", std::to_string(start_ms) });
    ASSERT_TRUE(child.wait_started());
    child.send({ { "op", "invoke" }, { "window", "panel" }, { "url", "zelvo://localhost/panel.html" },
        { "command", "panel" }, { "args", { { "channel", "sync:fetch" }, { "arg", nullptr } } } });
    // Settled: every mail the runs took became a ledger row, and each conversation a task.
    ASSERT_TRUE(wait_for(child,
        "SELECT count(*) FROM (SELECT sum(items) AS judged FROM ai_runs WHERE ok = 1) WHERE judged > 0 "
        "AND judged = (SELECT count(*) FROM ledger WHERE source = 'mail' AND verdict = 'task') "
        "AND (SELECT count(DISTINCT task_source_id) FROM ledger WHERE source = 'mail' AND verdict = 'task') "
        "= (SELECT count(*) FROM tasks WHERE source = 'mail' AND title LIKE 'Judged %')"));

    auto const input = json::parse(file_bytes(folders.home() / "input.json"));
    EXPECT_GE(input["items"].size(), 1u);
    EXPECT_LE(input["items"].size(), 20u);
    // Mail reaches the tool only on its input: the arguments are the fixed sixteen.
    auto const args = file_bytes(folders.home() / "args.bin");
    EXPECT_EQ(std::count(args.begin(), args.end(), '\0'), 16);
    EXPECT_TRUE(args.starts_with(std::string("-p\0--safe-mode\0", 15)));
    EXPECT_EQ(
        file_bytes(folders.home() / "folder.txt"), (folders.data_folder() / "claude-run").string() + "\n");
}

} // namespace
} // namespace zelvo::testing
