// The runner of the Claude Code tool against fake tools: what it answers,
// what the tool is given, where it is found, and how a run ends.

#include "reader/claude_runner.hpp"
#include "reader_fixture.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a runner whose only system place is a script in the test's folder. HOME points
// to a folder where no tool is written, so the search cannot pick up a Claude installed on the
// developer's machine.
class ClaudeRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runner.folder = folder / "claude-run";
        fs::create_directories(runner.folder);
        runner.system_tools = { folder / "bin" / "claude" };
        ::setenv("HOME", (folder / "home").c_str(), 1);
    }

    // Writes the script as the tool and runs it at once. The tool is written anew on every call,
    // so a test that needs it missing or unchanged has to call run_claude itself.
    std::expected<std::string, ClaudeFailure> run(std::string const& script, std::string const& input = {},
        std::vector<std::string> const& args = { "-p" }, std::chrono::milliseconds timeout = 30s)
    {
        write_tool(folder / "bin" / "claude", "#!/bin/sh\n" + script);
        return run_claude(runner, args, input, timeout);
    }

    TempFolder folder;
    ClaudeRunner runner;
};

struct OutputCase {
    std::string name;
    std::string script;
    std::string expected;
};

// ClaudeRunnerTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class ToolOutput : public ClaudeRunnerTest, public ::testing::WithParamInterface<OutputCase> { };

TEST_P(ToolOutput, IsTheAnswerWhateverTheExitCode)
{
    auto answer = run(GetParam().script, "ignored input");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, GetParam().expected);
}

// A non-zero exit or a kill by signal does not make the run a failure: whatever was printed before
// is the answer. Output that is not valid UTF-8 is dropped as a whole, so the bytes 377 376
// (octal) followed by "ok" give an empty answer and not "ok".
INSTANTIATE_TEST_SUITE_P(Runs, ToolOutput,
    ::testing::Values(
        OutputCase { "ExitOneWithJson", "echo '{\"is_error\":true}'; exit 1\n", "{\"is_error\":true}\n" },
        OutputCase { "Silent", "exit 0\n", "" },
        OutputCase { "Garbage", "printf 'not json at all'\n", "not json at all" },
        OutputCase { "NotUtf8", "printf '\\377\\376ok'\n", "" },
        OutputCase { "KilledBySignal", "printf partial; kill -9 $$\n", "partial" }),
    [](auto const& info) { return info.param.name; });

TEST_F(ClaudeRunnerTest, TheArgumentsAndInputReachTheToolUnchanged)
{
    // The NUL is added as a character of its own, because inside the literal it would end the text
    // early. The input also holds words that look like options, which must stay plain input.
    std::string const input = std::string("line one\n\"quoted\" -p --tools\n") + '\0' + "after NUL";
    std::vector<std::string> const args
        = { "-p", "", "--system-prompt", "text with\nnewline and 'quotes' $HOME `id`", "-rf" };
    // printf repeats its format for each argument, so every one, even the empty one, ends in a
    // NUL. An argument can hold a newline but never a NUL, which makes the file unambiguous. cat
    // then returns the input as the answer.
    auto answer = run("printf '%s\\0' \"$@\" > '" + (folder / "args").string() + "'\ncat\n", input, args);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, input);
    std::string expected_args;
    for (auto const& arg : args)
        expected_args += arg + '\0';
    std::ifstream in(folder / "args", std::ios::binary);
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), expected_args);
}

TEST_F(ClaudeRunnerTest, ALargeInputAndAHugeAnswerNeitherStall)
{
    // 1 << 20 is 1,048,576 bytes, more than a pipe holds by default. cat answers while it is still
    // reading, so a runner that wrote all the input before reading any output would wait on cat
    // while cat waited on it.
    std::string const input(1 << 20, 'x');
    auto echoed = run("cat\n", input);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->size(), input.size());
    auto huge = run("head -c 8000000 /dev/zero | tr '\\0' a\n");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->size(), 8'000'000u);
}

TEST_F(ClaudeRunnerTest, AToolThatIgnoresItsInputStillAnswers)
{
    // The tool exits without reading any of the 4 MiB. Writing to a pipe nobody reads fails and by
    // default raises SIGPIPE, which would end the test program; the runner has to get past that
    // and still return the output.
    auto answer = run("echo done\n", std::string(4 << 20, 'y'));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "done\n");
}

TEST_F(ClaudeRunnerTest, AToolStillRunningAtTheDeadlineIsKilledAndItsAnswerDropped)
{
    // A helper it started holds the output open too: the whole group goes.
    auto answer = run("echo '{\"complete\":true}'\nsleep 1000 &\nexec sleep 1000\n", {}, { "-p" }, 200ms);
    // A whole line of JSON was printed before the 200 ms ran out, yet the result is a failure:
    // output from a run that was cut off is not used.
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "Claude took too long to answer");
    EXPECT_FALSE(answer.error().not_installed);
}

TEST_F(ClaudeRunnerTest, TheToolRunsInItsFolderWithOnlyTheAllowedEnvironment)
{
    ::setenv("HTTPS_PROXY", "http://proxy.example:3128", 1);
    ::setenv("ANTHROPIC_API_KEY", "sk-secret", 1);
    ::setenv("LC_TIME", "en_GB.UTF-8", 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    // pwd comes first, so every sorted variable has a newline before it and the searches below can
    // match from the start of a line. The variables are unset before the first assertion, since a
    // failed ASSERT leaves the test and they would carry over into later ones.
    auto answer = run("pwd; env | LC_ALL=C sort\n");
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("ANTHROPIC_API_KEY");
    ::unsetenv("LC_TIME");
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(answer);
    // The folder is compared in its resolved form, because the temporary path may go through a
    // symbolic link.
    EXPECT_TRUE(answer->starts_with(fs::canonical(runner.folder).string() + "\n")) << *answer;
    EXPECT_NE(answer->find("\nPATH=/usr/bin:/bin\n"), std::string::npos);
    EXPECT_NE(answer->find("\nDISABLE_AUTOUPDATER=1\n"), std::string::npos);
    EXPECT_NE(answer->find("\nHOME=" + (folder / "home").string() + "\n"), std::string::npos);
    EXPECT_NE(answer->find("\nLC_TIME=en_GB.UTF-8\n"), std::string::npos);
    EXPECT_NE(answer->find("\nXDG_CONFIG_HOME="), std::string::npos);
    EXPECT_EQ(answer->find("PROXY"), std::string::npos);
    // Looks for the value and not the variable's name, so the key would be noticed under any name.
    EXPECT_EQ(answer->find("sk-secret"), std::string::npos);
}

TEST_F(ClaudeRunnerTest, AToolDeletedAfterARunFailsOnceThenCountsAsNotInstalled)
{
    ASSERT_TRUE(run("echo first\n"));
    fs::remove(folder / "bin" / "claude");
    // The runner goes on using the place it found in the first run, so this call fails to start
    // instead of finding nothing. That failure makes the next call search again, and only then is
    // the tool reported as not installed.
    auto gone = run_claude(runner, { "-p" }, {}, 30s);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "Claude Code failed to run");
    EXPECT_FALSE(gone.error().not_installed);
    auto searched = run_claude(runner, { "-p" }, {}, 30s);
    ASSERT_FALSE(searched);
    EXPECT_EQ(searched.error().message, "Claude Code is not installed on this PC");
    EXPECT_TRUE(searched.error().not_installed);
}

TEST_F(ClaudeRunnerTest, AMissingWorkingFolderIsAFailedStart)
{
    // run still writes a working tool, so the missing folder is the only reason the start can
    // fail.
    runner.folder = folder / "gone";
    auto answer = run("echo hi\n");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "Claude Code failed to run");
}

// Where the tool is found: a table of installs, each a path under the test's
// home ("~") or its system folder ("/"), and which one runs.
struct PlaceCase {
    std::string name;
    std::vector<std::string> installs;
    std::string found; // empty: none
};

class ToolPlaces : public ::testing::TestWithParam<PlaceCase> { };

TEST_P(ToolPlaces, AreTriedInOrderAndVersionsCompareAsNumbers)
{
    TempFolder folder;
    // Turns "~/.local/bin/claude" into home/.local/bin/claude and "/usr/claude" into
    // sys/usr/claude. The leading slash has to go: joining a path with an absolute one drops the
    // left side, and the test would write to the real system.
    auto place = [&](std::string const& install) {
        return install.starts_with("~/") ? folder / "home" / install.substr(2)
                                         : folder / "sys" / install.substr(1);
    };
    for (auto const& install : GetParam().installs)
        write_tool(place(install), "#!/bin/sh\n");
    auto found = find_claude(
        folder / "home", { folder / "sys" / "local" / "claude", folder / "sys" / "usr" / "claude" });
    if (GetParam().found.empty())
        EXPECT_FALSE(found);
    else
        EXPECT_EQ(found, place(GetParam().found));
}

std::string const ext = "~/.vscode/extensions/";
std::string const binary = "/resources/native-binary/claude";

// The order is the home install, then the system places as listed, then the editor extensions,
// whatever their versions. Among extensions 2.0.10 beats 2.0.9, though as text it would sort
// before it, and 2.1.0-linux-x64 beats 2.0.99. In the last row, writing "inner" makes claude a
// directory, which must not be taken for the tool.
INSTANTIATE_TEST_SUITE_P(Installs, ToolPlaces,
    ::testing::Values(PlaceCase { "Nothing", {}, "" },
        PlaceCase { "HomeBeforeNewerElsewhere",
            { "~/.local/bin/claude", "/local/claude", ext + "anthropic.claude-code-9.9.9" + binary },
            "~/.local/bin/claude" },
        PlaceCase { "SystemPlacesInOrder", { "/usr/claude", "/local/claude" }, "/local/claude" },
        PlaceCase { "SystemBeforeExtension", { "/usr/claude", ext + "anthropic.claude-code-2.0.1" + binary },
            "/usr/claude" },
        PlaceCase { "NewestExtensionByNumber",
            { ext + "anthropic.claude-code-2.0.9" + binary, ext + "anthropic.claude-code-2.0.10" + binary },
            ext + "anthropic.claude-code-2.0.10" + binary },
        PlaceCase { "ExtensionWithPlatformSuffix",
            { ext + "anthropic.claude-code-2.1.0-linux-x64" + binary,
                ext + "anthropic.claude-code-2.0.99" + binary },
            ext + "anthropic.claude-code-2.1.0-linux-x64" + binary },
        PlaceCase {
            "ExtensionNameWithALetterSkipped", { ext + "anthropic.claude-code-x2.0.0" + binary }, "" },
        PlaceCase { "ExtensionWithoutItsBinarySkipped", { ext + "anthropic.claude-code-3.0.0/readme" }, "" },
        PlaceCase { "AFolderIsNoTool", { "~/.local/bin/claude/inner" }, "" }),
    [](auto const& info) { return info.param.name; });

struct VersionCase {
    std::string name;
    std::string folder;
    std::optional<ClaudeVersion> version;
};

class FolderVersion : public ::testing::TestWithParam<VersionCase> { };

TEST_P(FolderVersion, IsTheFirstThreeDottedNumbers)
{
    EXPECT_EQ(parse_claude_version(GetParam().folder), GetParam().version);
}

// Text around the numbers is ignored, and so is a fourth number. A number too large to hold reads
// as 0 while the others are kept, giving 0.1.2. Fewer than three numbers is no version. The parser
// accepts a leading letter, as in v1.2.3, while the extension search above skips a folder named
// with x2.0.0.
INSTANTIATE_TEST_SUITE_P(Names, FolderVersion,
    ::testing::Values(VersionCase { "Bare", "2.0.10", ClaudeVersion { 2, 0, 10 } },
        VersionCase { "Extension", "anthropic.claude-code-2.1.3-linux-x64", ClaudeVersion { 2, 1, 3 } },
        VersionCase { "LetterAndPreRelease", "v1.2.3-beta.4", ClaudeVersion { 1, 2, 3 } },
        VersionCase { "FourNumbers", "1.2.3.4", ClaudeVersion { 1, 2, 3 } },
        VersionCase { "TooLarge", "99999999999999999999999.1.2", ClaudeVersion { 0, 1, 2 } },
        VersionCase { "NoVersion", "latest", std::nullopt },
        VersionCase { "TwoNumbers", "2.1", std::nullopt }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo::testing
