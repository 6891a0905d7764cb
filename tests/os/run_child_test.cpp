/*
 * Runs real children through run_child and checks the result it gathers: output, error text, exit
 * state and whether the deadline passed. A child that fails or is killed still gives a result;
 * only one that cannot be started is an error. Several tests use data far larger than a pipe
 * holds, so they hang or fail if input, output and error text are not served together. kNoHang
 * then turns a hang into a failed check.
 */
#include "os/run_child.hpp"
#include "support/temp_folder.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>

using namespace zelvo;
using namespace std::chrono_literals;
using zelvo::testing::TempFolder;

namespace {

// Fake children are small sh scripts, still started through an argument vector.
ChildSpec script(std::string text, std::vector<std::string> args = {})
{
    ChildSpec spec;
    spec.program = "/bin/sh";
    // The extra "sh" becomes $0, so the caller's arguments start at $1 and "$@" holds exactly
    // those.
    spec.args = { "-c", std::move(text), "sh" };
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    return spec;
}

// Generous: only a hang should ever reach it.
constexpr auto kNoHang = 60s;

TEST(RunChild, KillsAChildAtItsDeadlineAndKeepsItsOutputUntilThen)
{
    auto spec = script("printf 'partial answer'; printf 'to stderr' >&2; sleep 30; printf ' never'");
    spec.capture_stderr = true;

    auto run = run_child(spec, 300ms);

    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->timed_out);
    EXPECT_EQ(run->out, "partial answer");
    EXPECT_EQ(run->err, "to stderr");
    EXPECT_EQ(run->exit.signal, SIGKILL);
    // A child ended by a signal has no exit code, so just one of the two fields is set.
    EXPECT_FALSE(run->exit.code);
}

TEST(RunChild, KillsHelpersThatOutliveTheChildAndHoldItsOutput)
{
    // The shell ends at once, but its background helper keeps standard output open.
    auto run = run_child(script("sleep 30 & echo started"), 300ms);

    // The shell itself exits with 0, yet the run times out: the output counts as finished only
    // when its last holder is gone. The helper would hold it for 30 seconds.
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->timed_out);
    EXPECT_EQ(run->exit.code, 0);
    EXPECT_EQ(run->out, "started\n");
}

TEST(RunChild, AChildThatClosesItsInputEarlyDoesNotEndZelvo)
{
    ChildSpec spec;
    spec.program = "/bin/true";
    // true exits without reading, so the write must fail midway. Unless SIGPIPE is dealt with,
    // that write would end the whole test program.
    spec.input = std::string(8 << 20, 'x'); // far beyond a pipe's buffer

    auto run = run_child(spec, kNoHang);

    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->exit.code, 0);
}

TEST(RunChild, LargeOutputOnBothStreamsDoesNotDeadlock)
{
    // Standard error first: a reader that drained standard output alone would wait for ever.
    auto spec
        = script("head -c 1000000 /dev/zero >&2; head -c 1500000 /dev/zero; head -c 500000 /dev/zero >&2");
    spec.capture_stderr = true;

    auto run = run_child(spec, kNoHang);

    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->out.size(), 1500000u);
    // Error text comes in two parts, 1000000 bytes before the standard output and 500000 after it,
    // so both streams have to be read to their end.
    EXPECT_EQ(run->err.size(), 1500000u);
}

TEST(RunChild, WritesLargeInputWhileReadingTheAnswer)
{
    ChildSpec spec;
    spec.program = "/bin/cat";
    std::string input;
    // Counting upwards makes each line different, so a lost, repeated or swapped block shows in
    // the comparison. cat stops reading once its own output pipe is full, so writing all 3 MiB
    // before reading would deadlock.
    for (int i = 0; input.size() < (3u << 20); ++i)
        input += std::to_string(i) + "\n";
    spec.input = input;

    auto run = run_child(spec, kNoHang);

    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->out, input);
}

TEST(RunChild, ReportsTheExitCodeAndKeepsOutputOfAFailedChild)
{
    auto run = run_child(script("echo '{\"ok\":false}'; exit 3"), kNoHang);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit.code, 3);
    EXPECT_EQ(run->out, "{\"ok\":false}\n");
}

TEST(RunChild, WaitsWithoutDeadlineWhenNoneIsGiven)
{
    auto run = run_child(script("sleep 0.2; echo done"), std::nullopt);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->out, "done\n");
}

TEST(RunChild, ArgumentsReachTheChildUnchanged)
{
    // printf repeats its format for each argument, so the bars show where one ends and the next
    // begins. $HOME and the semicolon arrive as plain text because no shell parses the arguments.
    auto run = run_child(
        script("printf '%s|' \"$@\"", { "two words", "'quoted'", "\"", "$HOME", "; rm -rf x" }), kNoHang);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, "two words|'quoted'|\"|$HOME|; rm -rf x|");
}

TEST(RunChild, UsesTheGivenEnvironmentAndWorkingFolder)
{
    TempFolder temp;
    auto spec = script("printf '%s:%s:%s' \"$ZELVO_ONLY\" \"${HOME-unset}\" \"$(pwd -P)\"");
    // The given list replaces the environment instead of adding to it, which is why HOME prints as
    // "unset". The script gets by without PATH because printf and pwd are built into the shell.
    spec.environment = std::vector<std::pair<std::string, std::string>> { { "ZELVO_ONLY", "yes" } };
    spec.working_folder = temp.path();

    auto run = run_child(spec, kNoHang);

    ASSERT_TRUE(run) << run.error();
    // pwd -P resolves symbolic links, so the expected path has to be resolved too.
    EXPECT_EQ(run->out, "yes:unset:" + std::filesystem::canonical(temp.path()).string());
}

TEST(RunChild, StandardStreamsNotCapturedGoToTheNullDevice)
{
    // With no input given, read meets the end of the null device at once and leaves the variable
    // empty.
    auto spec = script("read line; echo \"[$line]\"; echo err >&2");
    auto run = run_child(spec, kNoHang);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, "[]\n");
    EXPECT_EQ(run->err, "");
}

TEST(RunChild, TheChildGetsNoneOfZelvosDescriptorsAndDefaultSignals)
{
    // A descriptor some library left without close-on-exec.
    int leaked = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the child's own standard streams, so only a higher one can show a leak.
    ASSERT_GE(leaked, 3);
    // With SIGPIPE still ignored, `yes` would complain of a broken pipe instead of ending.
    auto spec = script("test -e /proc/$$/fd/" + std::to_string(leaked)
        + " && echo leaked; yes | head -c 1 >/dev/null; echo checked");
    // A complaint from yes would go to standard error, so it has to be captured for the empty
    // check to mean anything.
    spec.capture_stderr = true;

    auto run = run_child(spec, kNoHang);
    ::close(leaked);

    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, "checked\n");
    EXPECT_EQ(run->err, "");
}

TEST(RunChild, AProgramThatCannotStartIsAnError)
{
    ChildSpec missing;
    missing.program = "/nonexistent/zelvo-helper";
    auto run = run_child(missing, kNoHang);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "cannot run /nonexistent/zelvo-helper: No such file or directory");

    ChildSpec relative;
    // A bare name is refused, although find_program would find it; callers have to resolve it
    // first.
    relative.program = "sh";
    EXPECT_FALSE(run_child(relative, kNoHang));

    auto folder = script("true");
    folder.working_folder = "/nonexistent/folder";
    EXPECT_FALSE(run_child(folder, kNoHang));
}

TEST(FindProgram, FindsOnlyExecutablesInAbsoluteFolders)
{
    auto sh = find_program("sh");
    ASSERT_TRUE(sh);
    EXPECT_TRUE(sh->is_absolute());
    EXPECT_FALSE(find_program("zelvo-no-such-program"));
    // A name with a slash is not searched for, even where a folder on the path would complete it.
    EXPECT_FALSE(find_program("bin/sh"));
}

} // namespace
