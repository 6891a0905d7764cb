// The mail-reader runner against fake helpers: small programs that print what
// a broken, slow or odd helper would.

#include "mail/outlook_reader.hpp"
#include "support/temp_folder.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class FakeHelper : public ::testing::Test {
protected:
    // A helper whose body is this shell script.
    OutlookReader helper(std::string const& body, std::chrono::milliseconds deadline = 10s)
    {
        fs::path const program = folder / ("helper-" + std::to_string(++m_count));
        std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
        ::chmod(program.c_str(), 0700);
        return { program, deadline };
    }

    TempFolder folder;

private:
    int m_count = 0;
};

struct OutputCase {
    char const* name;
    std::string printed; // by the helper, byte for byte
    MailReaderAnswer answer;
};

std::string const unreadable = mail_reader_unreadable_text;

std::vector<OutputCase> const output_cases {
    { "Object", R"({"ok":true,"flagged":[]})", json { { "ok", true }, { "flagged", json::array() } } },
    { "OneByteOrderMark", "\xEF\xBB\xBF{\"ok\":true}", json { { "ok", true } } },
    { "ThreeByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{\"ok\":true}\r\n",
        json { { "ok", true } } },
    { "ArrayAsItStands", "[1,2]", json { 1, 2 } },
    { "BareNumber", "42\n", json(42) },
    { "InvalidUtf8InAString", "{\"subject\":\"a\xFF\xC3z\"}",
        json { { "subject", "a\xEF\xBF\xBD\xEF\xBF\xBDz" } } },
    { "TwoValues", R"({"ok":true}{"ok":true})", std::unexpected(unreadable) },
    { "TextAfterTheValue", "{\"ok\":true}\nWARNING: done\n", std::unexpected(unreadable) },
    { "Garbage", "Traceback (most recent call last):\n", std::unexpected(unreadable) },
    { "Nothing", "", std::unexpected(unreadable) },
    { "OnlyAByteOrderMark", "\xEF\xBB\xBF", std::unexpected(unreadable) },
    { "MarkAfterBlank", " \xEF\xBB\xBF{}", std::unexpected(unreadable) },
};

class HelperOutput : public ::testing::TestWithParam<OutputCase> { };

TEST_P(HelperOutput, IsReadAsOneJsonValue)
{
    EXPECT_EQ(read_mail_reader_output(GetParam().printed), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Runner, HelperOutput, ::testing::ValuesIn(output_cases),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FakeHelper, ArgumentsArriveOneByOneAndAFailingExitStillCounts)
{
    // Prints its arguments as a JSON array of texts, then fails.
    auto reader = helper(
        R"(printf '\357\273\277['; sep=''; for a in "$@"; do printf '%s"%s"' "$sep" "$a"; sep=','; done; printf ']'; exit 3)");
    auto answer = run_mail_reader(reader, { "-MailSince", "two words", "-dash", "$(touch pwned)" });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json({ "-MailSince", "two words", "-dash", "$(touch pwned)" }));
    EXPECT_FALSE(fs::exists(folder / "pwned"));
}

TEST_F(FakeHelper, AMissingHelperFailsToRun)
{
    auto answer = run_mail_reader({ folder / "not-there" }, {});
    EXPECT_EQ(answer, std::unexpected(std::string(mail_reader_failed_text)));
}

TEST_F(FakeHelper, ASlowHelperIsKilledWithEverythingItStartedAndItsAnswerDropped)
{
    fs::path const pids = folder / "pids";
    // A complete answer first, then a helper of its own, then a long wait.
    auto reader = helper("echo '{\"ok\":true}'; sleep 60 & echo $! > " + pids.string() + "; echo $$ >> "
            + pids.string() + "; sleep 60",
        500ms);
    auto const started = std::chrono::steady_clock::now();
    auto answer = run_mail_reader(reader, {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(answer, std::unexpected(std::string(mail_reader_slow_text)));
    std::ifstream listed(pids);
    int pid = 0;
    int seen = 0;
    while (listed >> pid) {
        ++seen;
        // Reaped by us (the helper) or killed with its group (its own child, reaped by init).
        bool gone = false;
        for (int i = 0; i < 1500 && !gone; ++i) {
            gone = ::kill(pid, 0) != 0;
            if (!gone)
                std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(gone) << pid;
    }
    EXPECT_EQ(seen, 2);
}

TEST_F(FakeHelper, AHugeAnswerIsReadWhole)
{
    // 24 MB: far beyond a pipe's buffer, so the helper blocks unless we drain it.
    auto reader
        = helper(R"(printf '{"ok":true,"body":"'; head -c 24000000 /dev/zero | tr '\0' x; printf '"}')");
    auto answer = run_mail_reader(reader, {});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["body"].get<std::string>().size(), 24'000'000u);
}

} // namespace
} // namespace zelvo::testing
