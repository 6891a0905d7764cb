// The mail-read program as the mail sources run it: by its path, with an
// argument vector and an environment of its own.

#include "maildir_fixture_support.hpp"
#include "os/run_child.hpp"
#include "support/temp_folder.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zelvo::testing::fixture_id;
using zelvo::testing::fixture_store;
using zelvo::testing::TempFolder;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// A complete full read without -RepliesDays, so its answer has no "replies".
std::vector<std::string> const read_args
    = { "-JiraDays", "7", "-JiraDomain", "acme.atlassian.net", "-DeliverablesDays", "10", "-DeliverablesFrom",
          "pmo@acme.example", "-DeliverablesSubject", "Deliverables" };

// What one run gave back. When the program could not be run, the JSON is null and the exit code
// empty.
struct Answer {
    Json json;
    std::optional<int> exit_code;
};

// GoogleTest makes a new fixture for each test, so each one starts with its own temporary home and
// data folders and no installation.json.
class MailReadProgram : public testing::Test {
protected:
    fs::path home() const { return m_folder / "home"; }
    fs::path data() const { return m_folder / "data"; }

    MailReadProgram()
    {
        fs::create_directories(home());
        fs::create_directories(data() / "com.zelvo.desktop");
    }

    // Replaces the whole file, so a test can switch the store between two runs. The stream is a
    // temporary and closes at the end of the statement, which puts the text on disk before the
    // program starts.
    void set_mail_store(std::string const& value) const
    {
        std::ofstream(data() / "com.zelvo.desktop" / "installation.json") << Json({ { "mailStore", value } });
    }

    // Runs mail-read to its end and parses what it printed. Extra variables are added to the fixed
    // three, and the working folder is the test's temporary folder, so a stray file would land
    // there.
    Answer run(
        std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> extra = {}) const
    {
        zelvo::ChildSpec spec;
        spec.program = fs::path(ZELVO_BIN_DIR) / "mail-read";
        spec.args = std::move(args);
        spec.environment = { { "HOME", home().string() }, { "XDG_DATA_HOME", data().string() },
            { "PATH", "/usr/bin:/bin" } };
        spec.environment->insert(spec.environment->end(), extra.begin(), extra.end());
        spec.working_folder = m_folder.path();
        auto run = zelvo::run_child(spec, 30s);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        // The early return below takes its place.
        EXPECT_TRUE(run) << run.error();
        if (!run)
            return {};
        EXPECT_FALSE(run->timed_out) << "mail-read did not end";
        // Parsing without exceptions gives a discarded value for bad JSON, so the failure can show
        // the raw output.
        Json json = Json::parse(run->out, nullptr, false);
        EXPECT_FALSE(json.is_discarded()) << run->out;
        return { json, run->exit.code };
    }

    TempFolder m_folder;
};

TEST_F(MailReadProgram, ReadsTheStoreTheInstallationNames)
{
    set_mail_store(fixture_store().root.string());
    Answer answer = run(read_args);
    EXPECT_EQ(answer.exit_code, 0);
    EXPECT_EQ(answer.json.at("ok"), true) << answer.json;
    EXPECT_EQ(answer.json.at("flagged").size(), 2u);
    EXPECT_EQ(answer.json.at("deliverables").at("id"), fixture_id("deliv-new"));
}

TEST_F(MailReadProgram, ReadsAStoreInTheHomeFolder)
{
    fs::create_directories(home() / "Mail");
    zelvo::testing::make_maildir(home() / "Mail" / "work", fixture_store().now_ms);
    // The "~" is resolved against the HOME given to the program, not that of the person running
    // the tests.
    set_mail_store("~/Mail/work");
    EXPECT_EQ(run(read_args).json.at("flagged").size(), 2u);

    fs::rename(home() / "Mail" / "work", home() / "Maildir");
    // An empty setting counts as none, so the same folder, now renamed to ~/Maildir, is found by
    // default.
    set_mail_store("");
    EXPECT_EQ(run(read_args).json.at("flagged").size(), 2u) << "~/Maildir without a setting";
}

TEST_F(MailReadProgram, NoStoreIsTheWordTheMailSourcesKnow)
{
    // No installation.json has been written yet, so the detail names the default place that was
    // tried.
    Answer answer = run(read_args);
    EXPECT_EQ(answer.exit_code, 1);
    EXPECT_EQ(answer.json,
        Json({ { "ok", false }, { "error", "outlook-not-running" },
            { "detail", "no mailStore setting and no Maildir at " + (home() / "Maildir").string() } }));

    // A relative path is refused and not resolved against the working folder. The absolute path to
    // a folder that does not exist, further down, gives the same error word as no setting.
    set_mail_store("Mail/relative");
    EXPECT_EQ(run(read_args).json.at("detail"), "mailStore Mail/relative is not an absolute path");
    set_mail_store((home() / "nowhere").string());
    EXPECT_EQ(run(read_args).json.at("error"), "outlook-not-running");
}

TEST_F(MailReadProgram, ValuesAreTakenLiterallyAndBadArgumentsSaySo)
{
    set_mail_store(fixture_store().root.string());
    // The domain and the subject look like flags. Passing them through a real argument vector
    // shows that they arrive as plain values: the answer has "jira", as a full read does, and no
    // "replies".
    std::vector<std::string> args = { "-JiraDays", "7", "-JiraDomain", "-MailOnly", "-DeliverablesDays", "10",
        "-DeliverablesFrom", "pmo@acme.example", "-DeliverablesSubject", "-RepliesDays" };
    Answer literal = run(args);
    EXPECT_EQ(literal.json.at("ok"), true) << literal.json;
    EXPECT_TRUE(literal.json.contains("jira")) << "a full read, not a mail-only one";
    EXPECT_FALSE(literal.json.contains("replies"));

    Answer bad = run({ "-MailOnly", "-MailSince", "2024-03-07T10:05:00Z", "-MailMax", "lots" });
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.json,
        Json({ { "ok", false }, { "error", "bad-arguments" },
            { "detail", "-MailMax takes a whole number from 0 to 100000" } }));
}

// A desktop whose mail program is a script that notes what it was given and
// then stays until the test lets it go, as a mail client stays open.
class MailHandler : public MailReadProgram {
protected:
    // The script's note of its arguments. It appears only once it is complete.
    fs::path opened() const { return m_folder / "opened"; }
    // A named pipe the script reads from, which holds it open until a line arrives.
    fs::path release() const { return m_folder / "release"; }

    void install_handler() const
    {
        // The script writes its argument count and first argument to a ".tmp" file and then
        // renames it, so a waiting test cannot see half a note. After that it blocks on the pipe.
        fs::path script = m_folder / "fake-mail.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << opened().string()
                              << ".tmp'\nmv '" << opened().string() << ".tmp' '" << opened().string()
                              << "'\nread line < '" << release().string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        // The pipe must exist before the script runs. Without it the redirect would fail and the
        // script would end at once, and no longer act like an open mail program.
        ASSERT_EQ(::mkfifo(release().c_str(), 0600), 0);
        fs::create_directories(data() / "applications");
        // This lies under XDG_DATA_HOME, where desktop entries of the user are looked up. "%f"
        // stands for a single file, which the test later checks as exactly one argument.
        std::ofstream(data() / "applications" / "fake-mail.desktop")
            << "[Desktop Entry]\nType=Application\nName=Fake Mail\nExec=" << script.string()
            << " %f\nMimeType=message/rfc822;\n";
        fs::create_directories(m_folder / "config");
        std::ofstream(m_folder / "config" / "mimeapps.list")
            << "[Default Applications]\nmessage/rfc822=fake-mail.desktop\n";
    }

    // Points the system-wide folders at paths that are not created, so a mail program installed on
    // the machine cannot answer in place of the script.
    std::vector<std::pair<std::string, std::string>> desktop() const
    {
        return { { "XDG_CONFIG_HOME", (m_folder / "config").string() },
            { "XDG_DATA_DIRS", (m_folder / "no-system-data").string() },
            { "XDG_CONFIG_DIRS", (m_folder / "no-system-config").string() } };
    }

    // What the handler was given, once it has written it.
    std::vector<std::string> handler_arguments() const
    {
        // Waits at most 200 times 50 ms, ten seconds. If no note appears, the list is empty and
        // the caller's size check fails instead of hanging.
        for (int i = 0; i < 200 && !fs::exists(opened()); ++i)
            std::this_thread::sleep_for(50ms);
        std::ifstream in(opened());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    void let_the_handler_go() const
    {
        // Opening the pipe's write end ends the handler's wait; nobody reads when it never started.
        int fd = ::open(release().c_str(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails at once when no script is reading, where a plain open
        // would wait for one.
        if (fd >= 0) {
            // One line is enough to end the script's "read".
            [[maybe_unused]] auto written = ::write(fd, "\n", 1);
            ::close(fd);
        }
    }
};

TEST_F(MailHandler, OpenHandsTheFileToTheDesktopsMailProgramWithoutAShell)
{
    set_mail_store(fixture_store().root.string());
    install_handler();
    // A start in 2000 and a high limit bring in the whole range of the store's mail, so the
    // entryId of the mail in the oddly named folder can be looked up.
    Json read = run({ "-MailOnly", "-MailSince", "2000-01-01T00:00:00Z", "-MailMax", "1000" }).json;
    auto odd = std::ranges::find_if(
        read.at("mail"), [](Json const& m) { return m.at("id") == fixture_id("odd-folder"); });
    ASSERT_NE(odd, read.at("mail").end());

    // Answered while the mail program still runs: it holds none of mail-read's output.
    Answer answer
        = run({ "-Open", "-EntryId", odd->at("entryId"), "-MessageId", fixture_id("odd-folder") }, desktop());
    auto args = handler_arguments();
    // Comes before the assertions, so a failing one does not leave the script waiting on the pipe.
    let_the_handler_go();
    EXPECT_EQ(answer.json, Json({ { "ok", true } }));
    EXPECT_EQ(answer.exit_code, 0);
    ASSERT_EQ(args.size(), 2u);
    // The script's "$#": the path arrived as one argument despite the spaces and quotes in the
    // folder's name.
    EXPECT_EQ(args[0], "1");
    fs::path const file = args[1];
    // The file lies in a subfolder of the mail folder, so two steps up is the folder itself.
    EXPECT_EQ(file.parent_path().parent_path(), fixture_store().root / ".Odd $(touch pwned) 'x'");
    // A shell would have run the "touch" in the folder's name, and the file would be in the
    // working folder.
    EXPECT_FALSE(fs::exists(m_folder / "pwned"));
}

TEST_F(MailHandler, NoMailProgramOrNoMailIsAFailureWord)
{
    set_mail_store(fixture_store().root.string());
    // Runs before install_handler, so no program is registered for mail.
    Answer none = run({ "-Open", "-MessageId", fixture_id("alt-ask") }, desktop());
    EXPECT_EQ(none.json.at("error"), "mail-not-opened");
    EXPECT_EQ(none.exit_code, 1);

    install_handler();
    Answer missing = run({ "-Open", "-MessageId", "<nobody@fixture.example>" }, desktop());
    EXPECT_EQ(missing.json.at("error"), "mail-not-found");
    // The handler is installed by now, but a mail that is not found must not start it.
    EXPECT_FALSE(fs::exists(opened()));
}

} // namespace
