// Reading the tool's answers: recorded shapes of the real tool's output, and
// the real tool itself where it answers without a sign-in.

#include "reader/claude_answer.hpp"
#include "reader/judge.hpp"
#include "reader/prompt.hpp"
#include "reader_fixture.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Builds a failed run's JSON in which subtype says "success" while is_error is true, so a reader
// that trusted subtype alone would take it for an answer. The four token counts all differ, so a
// total shows which of them were added.
json error_answer(std::string const& api_error, std::string const& result)
{
    return { { "type", "result" }, { "subtype", "success" }, { "is_error", true }, { "api_error", api_error },
        { "result", result },
        { "usage",
            { { "input_tokens", 3 }, { "cache_creation_input_tokens", 4 }, { "cache_read_input_tokens", 5 },
                { "output_tokens", 6 } } } };
}

// One recorded output and what must be read from it. The three flags are compared only when
// message is set; in a row that expects an answer they are not looked at.
struct AnswerCase {
    std::string name;
    std::string output;
    std::string message; // empty: an answer
    // Expected for the cause usage_limit_reached, and also when api_error is empty but the result
    // text speaks of a limit. The same kind of words in a successful answer must not set it.
    bool usage_limit = false;
    // Expected for the cause no_credential. The bare text "Not logged in" is not JSON, so it
    // counts as unreadable output and leaves this false.
    bool signed_out = false;
    // Expected for connection_failed. An overloaded server gets a message of the same form but
    // leaves this false, so the flag and not the wording tells the two apart.
    bool unreachable = false;
};

class JudgingAnswer : public ::testing::TestWithParam<AnswerCase> { };

TEST_P(JudgingAnswer, IsReadAsItsCauseSays)
{
    auto read = read_claude_answer(GetParam().output);
    if (GetParam().message.empty()) {
        // Stops the test here on a failure, because the next line would otherwise reach into a
        // result that holds no value.
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_TRUE(read->structured_output.is_object());
        return;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, GetParam().message);
    EXPECT_EQ(read.error().usage_limit, GetParam().usage_limit);
    EXPECT_EQ(read.error().signed_out, GetParam().signed_out);
    EXPECT_EQ(read.error().unreachable, GetParam().unreachable);
}

std::string const ok = R"({"is_error":false,"subtype":"success","structured_output":{"items":[]}})";

// The cause in "could not answer (...)" keeps letters and underscores only: "server-error 529"
// becomes "servererror" and "error-during-9execution" becomes "errorduringexecution". It is cut at
// 40 characters, so 50 letters come out as 40. When nothing is left, as with "--42--", or no cause
// is given, the word "error" stands in. A "success" subtype still fails unless structured_output
// is an object; JSON text inside result does not replace it. The lambda names each test after its
// row, so row names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Shapes, JudgingAnswer,
    ::testing::Values(AnswerCase { "Success", ok, "" },
        AnswerCase { "UsageWordsInASuccessChangeNothing",
            R"({"is_error":false,"subtype":"success","result":"weekly limit resets at 5","structured_output":{}})",
            "" },
        AnswerCase { "NotJson", "Not logged in", "Claude returned unreadable output" },
        AnswerCase { "Empty", "", "Claude returned unreadable output" },
        AnswerCase { "NoCredential",
            error_answer("no_credential", "Not logged in · Please run /login").dump(),
            "Claude is not signed in with your Claude subscription", false, true },
        AnswerCase { "FiveHourLimit",
            error_answer("usage_limit_reached", "You've hit your 5-hour limit").dump(),
            "Claude usage limit reached; reading resumes later", true },
        AnswerCase { "LimitWithReset",
            error_answer("usage_limit_reached", "You've hit your 5-hour limit · resets 3pm (Europe/Berlin)")
                .dump(),
            "Claude usage limit reached; reading resumes later", true },
        AnswerCase { "LimitWordsWithoutCause", error_answer("", "Your weekly limit resets at 9").dump(),
            "Claude usage limit reached; reading resumes later", true },
        AnswerCase { "Offline", error_answer("connection_failed", "Unable to connect to API").dump(),
            "Claude could not answer (connection_failed)", false, false, true },
        AnswerCase { "OtherCause", error_answer("server-error 529", "Overloaded").dump(),
            "Claude could not answer (servererror)" },
        AnswerCase { "ErrorSubtype", R"({"is_error":true,"subtype":"error_max_turns"})",
            "Claude could not answer (error_max_turns)" },
        AnswerCase { "SubtypeWithDigitsAndHyphens",
            R"({"is_error":false,"subtype":"error-during-9execution"})",
            "Claude could not answer (errorduringexecution)" },
        AnswerCase { "LongSubtype", json { { "subtype", std::string(50, 'a') } }.dump(),
            "Claude could not answer (" + std::string(40, 'a') + ")" },
        AnswerCase { "NoSubtype", R"({"is_error":true})", "Claude could not answer (error)" },
        AnswerCase { "SubtypeOfSymbols", R"({"subtype":"--42--"})", "Claude could not answer (error)" },
        AnswerCase { "NotAnObject", "[1,2]", "Claude could not answer (error)" },
        AnswerCase { "NoStructuredOutput", R"({"is_error":false,"subtype":"success","result":"{}"})",
            "Claude did not return the expected answer" },
        AnswerCase { "StructuredOutputNotAnObject", R"({"subtype":"success","structured_output":[]})",
            "Claude did not return the expected answer" }),
    [](auto const& info) { return info.param.name; });

// Token counts are reported for failures as well as answers, and a malformed count must not turn a
// good answer into a failure.
TEST(JudgingAnswerTokens, AddTheCacheCountsAndSurviveBadValues)
{
    auto failed = read_claude_answer(error_answer("connection_failed", "").dump());
    ASSERT_FALSE(failed);
    // Plain, cache creation and cache read input are summed: 3 + 4 + 5 = 12.
    EXPECT_EQ(failed.error().input_tokens, 12);
    EXPECT_EQ(failed.error().output_tokens, 6);
    auto odd = read_claude_answer(
        R"({"subtype":"success","structured_output":{},"usage":{"input_tokens":"9","output_tokens":1.5,"cache_read_input_tokens":18446744073709551615}})");
    ASSERT_TRUE(odd);
    // The text "9" counts as 0, the absent cache creation count as 0, and 18446744073709551615,
    // which is 2^64 - 1 and too large for a signed 64-bit number, as 0 too. Wrapped round to -1 it
    // would have spoilt the sum.
    EXPECT_EQ(odd->input_tokens, 0);
    EXPECT_EQ(odd->output_tokens, 0);
}

struct StatusCase {
    std::string name;
    std::string output;
    bool signed_in;
};

class SignInStatus : public ::testing::TestWithParam<StatusCase> { };

TEST_P(SignInStatus, NeedsAClaudeSubscription)
{
    EXPECT_EQ(signed_in_with_subscription(GetParam().output), GetParam().signed_in);
}

// The first row passes. The next four each change one field of it: another authMethod, no
// apiProvider, a different apiProvider, and loggedIn as the text "true" instead of a boolean. Each
// alone is enough for a no. Output that is not JSON is a plain no as well, not an error.
INSTANTIATE_TEST_SUITE_P(Outputs, SignInStatus,
    ::testing::Values(StatusCase { "Subscription",
                          R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty"})", true },
        StatusCase {
            "ApiKey", R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty"})", false },
        StatusCase { "NoProvider", R"({"loggedIn":true,"authMethod":"claude.ai"})", false },
        StatusCase {
            "OtherProvider", R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"bedrock"})", false },
        StatusCase { "LoggedInAsText",
            R"({"loggedIn":"true","authMethod":"claude.ai","apiProvider":"firstParty"})", false },
        StatusCase { "Garbage", "Logged in", false }),
    [](auto const& info) { return info.param.name; });

// Bad elements are dropped one by one and the rest of the batch still counts. Out go the second
// m2, m21 beyond the batch, m1 with is_task as text, m01 with its leading zero, m3 with confidence
// as text, and the bare string "m1". That leaves m2 and m20, whose whole-number confidence of 0 is
// valid.
TEST(AcceptedVerdicts, TakeTheFirstWellFormedElementOfEachBatchId)
{
    json const output = { { "items",
        json::array({ { { "id", "m2" }, { "is_task", true }, { "confidence", 0.9 } },
            { { "id", "m2" }, { "is_task", false }, { "confidence", 0.1 } },
            { { "id", "m21" }, { "is_task", true }, { "confidence", 1 } },
            { { "id", "m1" }, { "is_task", "true" }, { "confidence", 1 } },
            { { "id", "m01" }, { "is_task", true }, { "confidence", 1 } },
            { { "id", "m3" }, { "is_task", false }, { "confidence", "0.5" } }, "m1",
            { { "id", "m20" }, { "is_task", false }, { "confidence", 0 } } }) } };
    std::vector<std::size_t> positions;
    // The batch size of 20 makes m1 to m20 the valid ids. The positions come back through the last
    // argument, in step with the verdicts.
    auto verdicts = accepted_verdicts(output, 20, positions);
    ASSERT_EQ(verdicts.size(), 2u);
    // Ids count from 1 and positions from 0, so m2 gives 1 and m20 gives 19.
    EXPECT_EQ(positions, (std::vector<std::size_t> { 1, 19 }));
    // The repeated m2 says false, so true here shows that the first one was kept.
    EXPECT_EQ(verdicts[0]["is_task"], true);
}

// The real tool, installed for the tests by ./scripts/test, under a home of
// the test's own where it was never signed in.
class RealTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        tool
            = fs::path(ZELVO_TEST_SOURCE_DIR) / "reader" / "claude-code" / "node_modules" / ".bin" / "claude";
        // A fatal failure in SetUp keeps the test body from running, so a missing install is
        // reported with this hint and not as a failed call.
        ASSERT_TRUE(fs::exists(tool)) << "run npm ci in tests/reader/claude-code";
        ::setenv("HOME", (folder / "home").c_str(), 1);
        fs::create_directories(folder / "home");
        // The run starts inside this folder, so it has to exist before the first call.
        runner.folder = folder / "claude-run";
        fs::create_directories(runner.folder);
        // The test's home is empty, so the search finds no tool there and goes on to this list.
        runner.system_tools = { tool };
    }

    TempFolder folder;
    fs::path tool;
    ClaudeRunner runner;
};

TEST_F(RealTool, AuthStatusWithoutASignInIsNotASubscription)
{
    auto status = run_claude(runner, { "auth", "status" }, {}, 60s);
    ASSERT_TRUE(status) << status.error().message;
    // With exceptions turned off, parse returns a discarded value for bad JSON. That is not an
    // object, so the check fails with the output shown instead of throwing.
    EXPECT_TRUE(json::parse(*status, nullptr, false).is_object()) << *status;
    EXPECT_FALSE(signed_in_with_subscription(*status)) << *status;
}

TEST_F(RealTool, TheJudgingCallWithoutASignInReadsAsSignedOut)
{
    ReaderItem item;
    item.key = "m";
    item.sender_role = "colleague";
    item.message = json::object();
    auto input = build_batch_input({ item });
    auto output = run_claude(runner,
        judging_arguments(build_system_prompt({}, "Acme", reader_start_ms), answer_schema_text()), input.text,
        110s);
    // The run itself succeeds even without a sign-in. The refusal is inside the printed JSON, and
    // only read_claude_answer turns it into a failure.
    ASSERT_TRUE(output) << output.error().message;
    auto read = read_claude_answer(*output);
    ASSERT_FALSE(read) << *output;
    EXPECT_EQ(read.error().message, "Claude is not signed in with your Claude subscription") << *output;
    EXPECT_TRUE(read.error().signed_out);
}

} // namespace
} // namespace zelvo::testing
