// The shared, reused helper reads: one run for callers that meet, 20 seconds
// of reuse, a failure that keeps the last good answer, the judged answers and
// the full read's arguments.

#include "mail/script_reads.hpp"
#include "mail_fixture.hpp"
#include "os/log.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::testing {
namespace {

using nlohmann::json;

json const good { { "ok", true }, { "n", 1 } };

class ScriptReads : public ::testing::Test {
protected:
    // Goes through the pipeline's cache, so f.runs rises only when the helper really runs.
    MailReaderAnswer read() { return f.pipeline->full_read.read(f.pipeline->script_runner, { "-x" }); }

    MailFixture f;
};

TEST_F(ScriptReads, AGoodAnswerIsReusedForJustUnderTwentySeconds)
{
    f.answer = good;
    EXPECT_EQ(read(), good);
    f.clock.advance_ms(19'999);
    EXPECT_EQ(read(), good);
    EXPECT_EQ(f.runs, 1);
    // At 20,000 ms exactly the output is too old, so the next read runs the helper a second time.
    f.clock.advance_ms(1);
    EXPECT_EQ(read(), good);
    EXPECT_EQ(f.runs, 2);
}

TEST_F(ScriptReads, FetchNowRunsTheHelperAgainAndItsFailureStaysUntilAGoodRead)
{
    f.answer = good;
    ASSERT_TRUE(read());
    f.pipeline->full_read.drop_output();
    // With the clock at the same time a read could still share the run before it, so one
    // millisecond has to pass.
    f.clock.advance_ms(1);
    f.answer = std::unexpected(std::string(mail_reader_slow_text));
    EXPECT_EQ(read(), std::unexpected(std::string(mail_reader_slow_text)));
    EXPECT_EQ(f.pipeline->full_read.last_error(), mail_reader_slow_text);
    f.clock.advance_ms(1);
    f.answer = good;
    EXPECT_EQ(read(), good);
    EXPECT_EQ(f.pipeline->full_read.last_error(), std::nullopt);
    EXPECT_EQ(f.runs, 3);
}

TEST_F(ScriptReads, AFailedReadStillAnswersTheGoodOutputItDidNotReplace)
{
    f.answer = good;
    ASSERT_TRUE(read());
    f.clock.advance_ms(20'000);
    f.answer = std::unexpected(std::string(mail_reader_failed_text));
    // The good output has just aged out, so the helper runs, fails, and the caller gets that
    // failure.
    EXPECT_FALSE(read());
    // The old output is too old now: the next caller runs the helper again.
    f.clock.advance_ms(1);
    f.answer = good;
    EXPECT_TRUE(read());
    EXPECT_EQ(f.runs, 3);
}

TEST_F(ScriptReads, CallersThatMeetShareOneRun)
{
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool release = false;
    int runs = 0;
    // Blocks inside the run until release is set, so other callers can arrive meanwhile. It ends
    // in a failure, so the sharing seen here does not rest on the reuse of good output.
    ReadMail slow = [&](std::vector<std::string> const&) -> MailReaderAnswer {
        std::unique_lock lock(gate_mutex);
        ++runs;
        gate_changed.notify_all();
        gate_changed.wait(lock, [&] { return release; });
        return std::unexpected(std::string(mail_reader_slow_text));
    };
    ScriptReadCache cache;
    // Sized before the threads start: each writes to its own element, which must not move.
    std::vector<MailReaderAnswer> answers(3);
    {
        // Order matters: lock is declared after callers, so it is released before the jthreads
        // join at the end of the block. The other way round the runner could not leave its wait
        // and the join would never end. The join also makes runs and answers readable below
        // without the lock.
        std::vector<std::jthread> callers;
        for (auto& answer : answers)
            callers.emplace_back([&] { answer = cache.read(slow, {}); });
        // The program's clock stands still, so a caller that comes to the gate
        // only after the run began still shares it.
        std::unique_lock lock(gate_mutex);
        // Waits on the count, not just the signal, so a run that began earlier is not missed.
        gate_changed.wait(lock, [&] { return runs > 0; });
        release = true;
        gate_changed.notify_all();
    }
    EXPECT_EQ(runs, 1);
    for (auto const& answer : answers)
        EXPECT_EQ(answer, std::unexpected(std::string(mail_reader_slow_text)));
}

struct JudgeCase {
    char const* name;
    MailReaderAnswer answer;
    MailReaderAnswer judged;
    std::vector<std::string> lines;
};

// Held as std::string, so that std::unexpected takes that as its error type.
std::string const missing = mail_store_missing_text;
std::string const store_unreadable = mail_store_unreadable_text;

// Only the boolean true passes; the text "true" does not. The word outlook-not-running has its own
// sentence, and the other refused answers share one. A detail goes to the diagnostics, cut here
// from 1000 to 300 characters. The table must stay below good, missing and store_unreadable, which
// have to be initialised first.
std::vector<JudgeCase> const judge_cases {
    { "OkIsTheAnswer", good, good, {} },
    { "HelperFailureAsItStands", std::unexpected(std::string(mail_reader_failed_text)),
        std::unexpected(std::string(mail_reader_failed_text)), {} },
    { "NoStore", json { { "ok", false }, { "error", "outlook-not-running" }, { "detail", "no ~/Maildir" } },
        std::unexpected(missing), { "Zelvo: Mail reader: no ~/Maildir" } },
    { "OtherWord", json { { "ok", false }, { "error", "mail-not-found" } }, std::unexpected(store_unreadable),
        {} },
    { "OkAsText", json { { "ok", "true" } }, std::unexpected(store_unreadable), {} },
    { "NoOk", json::object(), std::unexpected(store_unreadable), {} },
    { "NotAnObject", json::array({ true }), std::unexpected(store_unreadable), {} },
    { "LongDetail", json { { "ok", false }, { "detail", std::string(1000, 'd') } },
        std::unexpected(store_unreadable), { "Zelvo: Mail reader: " + std::string(300, 'd') } },
};

class JudgedAnswer : public ::testing::TestWithParam<JudgeCase> { };

TEST_P(JudgedAnswer, IsTheAnswerOrASentence)
{
    std::vector<std::string> lines;
    set_diagnostic_sink([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(judge_mail_reader_answer(GetParam().answer), GetParam().judged);
    // The sink holds a reference to the local lines, so it has to be taken off before the test
    // returns.
    set_diagnostic_sink(nullptr);
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(ScriptReads, JudgedAnswer, ::testing::ValuesIn(judge_cases),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ScriptReads, TheFullReadAsksForRepliesEveryTenMinutes)
{
    std::vector<std::string> const base { "-JiraDays", "7", "-JiraDomain", "acme.atlassian.net",
        "-DeliverablesDays", "10", "-DeliverablesFrom", "pmo@acme.example", "-DeliverablesSubject",
        "Deliverables" };
    auto with_replies = base;
    with_replies.insert(with_replies.end(), { "-RepliesDays", "7" });
    // No scan time is set yet, so replies are asked for at once.
    EXPECT_EQ(outlook_read_args(*f.pipeline), with_replies);
    f.pipeline->replies_scan.scanned_at = f.clock.now_ms();
    // One millisecond short of ten minutes (600,000 ms).
    f.clock.advance_ms(599'999);
    EXPECT_EQ(outlook_read_args(*f.pipeline), base);
    f.clock.advance_ms(1);
    EXPECT_EQ(outlook_read_args(*f.pipeline), with_replies);
}

} // namespace
} // namespace zelvo::testing
