#include "text/regex.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using zelvo::Regex;

enum class Engine { jit, interpreter };

class EachEngine : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        zelvo::set_regex_thread_mode({ .jit = GetParam() == Engine::jit, .fail_search = {} });
    }
    void TearDown() override { zelvo::set_regex_thread_mode({}); }
};

std::string engine_name(::testing::TestParamInfo<Engine> const& info)
{
    return info.param == Engine::jit ? "jit" : "interpreter";
}

std::string utf8(char32_t c)
{
    std::string out;
    zelvo::append_utf8(out, c);
    return out;
}

// \s and \S are the text module's White_Space, not PCRE2's wider \s, for every
// scalar value, outside a class and inside one, plain and negated.
TEST_P(EachEngine, WhiteSpaceIsTheTextModulesOwn)
{
    Regex const space(R"(^\s$)");
    Regex const other(R"(^\S$)");
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string const text = utf8(c);
        bool const white = zelvo::is_white_space(c);
        ASSERT_EQ(space.search(text).value(), white) << std::hex << static_cast<uint32_t>(c);
        ASSERT_EQ(other.search(text).value(), !white) << std::hex << static_cast<uint32_t>(c);
    }
    Regex const in_class(R"(^[x\s]$)");
    Regex const in_negated(R"(^[^@\s]$)");
    Regex const complement_in_class(R"(^[\S]$)");
    Regex const complement_in_negated(R"(^[^\S]$)");
    for (char32_t c : { U' ', U'\t', U'\n', U'\u0085', U'\u00A0', U'\u1680', U'\u180E', U'\u2007', U'\u200B',
             U'\u2028', U'\u3000', U'\uFEFF', U'x', U'@', U'a' }) {
        std::string const text = utf8(c);
        bool const white = zelvo::is_white_space(c);
        SCOPED_TRACE(static_cast<uint32_t>(c));
        EXPECT_EQ(in_class.search(text).value(), white || c == U'x');
        EXPECT_EQ(in_negated.search(text).value(), !white && c != U'@');
        EXPECT_EQ(complement_in_class.search(text).value(), !white);
        EXPECT_EQ(complement_in_negated.search(text).value(), white);
    }
}

TEST_P(EachEngine, EscapedAndQuotedBackslashSStayLiteral)
{
    EXPECT_TRUE(Regex(R"(^a\\s$)").search(R"(a\s)").value());
    EXPECT_TRUE(Regex(R"(^\Q\s[\E$)").search(R"(\s[)").value());
    EXPECT_TRUE(Regex(R"(^[]\s]+$)").search("] ]").value());
    EXPECT_TRUE(Regex(R"(^[[:alpha:]\s]+$)").search("a b").value());
}

// A pattern that backtracks without end on this subject: the engine gives up
// at its match limit, whichever engine runs it.
Regex const runaway(R"(x|(?:a|aa)+!)");
std::string const runaway_subject = "x-" + std::string(60, 'a') + "-!";

TEST_P(EachEngine, ASearchTheEngineCannotFinishIsAFailureNotNoMatch)
{
    auto searched = runaway.search(runaway_subject.substr(1));
    ASSERT_FALSE(searched);
    EXPECT_EQ(searched.error().message, "match limit exceeded");

    auto found = runaway.find(runaway_subject, 1);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().at, 1u);

    // The match before the failure is replaced; from the failed search on,
    // nothing was checked.
    auto replaced = runaway.replace_all_with(runaway_subject, "X");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().failure.at, 1u);
    EXPECT_EQ(replaced.error().done, "X");
}

// The hungriest shape of ours, a repeated group, on a subject of the bound.
TEST_P(EachEngine, ARepeatedGroupFinishesOnTheLongestSubject)
{
    Regex const labels(R"(^[a-z0-9-]{1,63}(\.[a-z0-9-]{1,63})+$)");
    std::string domain;
    while (domain.size() + 5 < zelvo::regex_subject_bound)
        domain += "a.";
    domain += "com";
    EXPECT_TRUE(labels.search(domain).value());
    domain += ".";
    EXPECT_FALSE(labels.search(domain).value());
}

INSTANTIATE_TEST_SUITE_P(Regex, EachEngine, ::testing::Values(Engine::jit, Engine::interpreter), engine_name);

TEST(Regex, TheSearchATestNamesFails)
{
    Regex const word("a");
    zelvo::set_regex_thread_mode({ .jit = true, .fail_search = 1 });
    EXPECT_TRUE(word.search("a").value());
    EXPECT_FALSE(word.search("a"));
    EXPECT_TRUE(word.search("a").value());
    zelvo::set_regex_thread_mode({});
}

} // namespace
