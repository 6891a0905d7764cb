/*
 * Checks how HTML is cut into a flat list of text runs and tags. Most cases go through one
 * parameterised test: `describe` writes the token list as a single string, which is compared with
 * the expected one, so a missing, extra or misplaced token shows at once. The separate tests at
 * the end cover what that string cannot show: that tokens point into the input instead of copying
 * it, and how much room the list takes.
 */
#include "mail/html_tokens.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using zelvo::HtmlToken;

// Text runs as [run], tags as {name|attributes} or {/name|attributes}.
std::string describe(std::vector<HtmlToken> const& tokens)
{
    // The name is shown as the token gives it and the attributes exactly as written, leading space
    // included. A self-closing slash therefore appears among the attributes: `<br />` gives `{br|
    // /}`.
    std::string out;
    for (auto const& token : tokens) {
        if (token.kind == HtmlToken::Kind::text)
            out += "[" + std::string(token.text()) + "]";
        else
            out += "{" + std::string(token.closing ? "/" : "") + token.name() + "|"
                + std::string(token.attributes()) + "}";
    }
    return out;
}

// `expected` uses the notation of `describe`; an empty string means that no token comes out.
struct TokenCase {
    char const* name;
    std::string html;
    std::string expected;
};

// Makes GoogleTest print the case's name in a failure instead of the bytes of the struct.
void PrintTo(TokenCase const& c, std::ostream* out)
{
    *out << c.name;
}

class Tokenize : public testing::TestWithParam<TokenCase> { };

TEST_P(Tokenize, GivesTheTokens)
{
    // The tokens refer to the HTML they were read from. The parameter outlives the test body, so
    // the views are still valid while they are described.
    EXPECT_EQ(describe(zelvo::tokenize_html(GetParam().html)), GetParam().expected);
}

// Well-formed mail HTML.
INSTANTIATE_TEST_SUITE_P(Plain, Tokenize,
    testing::Values(TokenCase { "table_row", "<table><tr><td class=\"x\">Report</td></tr></table>",
                        "{table|}{tr|}{td| class=\"x\"}[Report]{/td|}{/tr|}{/table|}" },
        TokenCase { "name_in_lower_case", "<TD>A</Td>", "{td|}[A]{/td|}" },
        TokenCase { "self_closing_without_space", "a<br/>b", "[a]{br|/}[b]" },
        TokenCase { "self_closing_with_space", "a<br />b", "[a]{br| /}[b]" },
        TokenCase { "namespaced_name", "<o:p>x</o:p>", "{o:p|}[x]{/o:p|}" },
        TokenCase { "white_space_kept", "  a \n b ", "[  a \n b ]" },
        TokenCase { "references_left_as_written", "<p>&amp;&nbsp;</p>", "{p|}[&amp;&nbsp;]{/p|}" },
        TokenCase { "closing_with_space_after_slash", "</ td>", "{/td|}" },
        TokenCase { "text_only", "no tags here", "[no tags here]" }, TokenCase { "empty", "", "" }),
    [](auto const& info) { return std::string(info.param.name); });

// What gives no token: comments, declarations, processing instructions and
// the elements whose content is never text.
INSTANTIATE_TEST_SUITE_P(Dropped, Tokenize,
    testing::Values(TokenCase { "comment", "a<!-- <td>hidden</td> -->b", "[a][b]" },
        TokenCase { "conditional_comment", "<!--[if mso]><table><![endif]-->x", "[x]" },
        TokenCase { "doctype", "<!DOCTYPE html><p>x", "{p|}[x]" },
        TokenCase { "processing_instruction", "<?xml version=\"1.0\"?>x", "[x]" },
        TokenCase {
            "head_with_title", "<html><head><title>T</title><meta x></head><body>B", "{html|}{body|}[B]" },
        TokenCase { "style", "<style>td { color: red }</style>x", "[x]" },
        TokenCase { "script_end_tag_in_capitals", "<script>if (a<b) x()</SCRIPT>after", "[after]" },
        TokenCase { "end_tag_with_trailing_letters", "<xml>o</xmlfoo>z", "[z]" },
        TokenCase { "lone_closing_of_skipped_element", "a</script>b", "[a]{/script|}[b]" }),
    [](auto const& info) { return std::string(info.param.name); });

// Broken HTML: the list ends where something is left open; a "<" that starts
// no tag stays text, in one run with the text around it.
INSTANTIATE_TEST_SUITE_P(Broken, Tokenize,
    testing::Values(
        TokenCase { "unclosed_comment_drops_the_rest", "a<!-- never closed <tr><td>row</td></tr>", "[a]" },
        TokenCase { "unclosed_declaration", "a<!DOCTYPE", "[a]" },
        TokenCase { "unclosed_tag", "a<td class=", "[a]" },
        TokenCase { "script_without_end_tag", "a<script>x()", "[a]" },
        TokenCase { "script_start_tag_unclosed", "a<script", "[a]" },
        TokenCase { "skipped_end_tag_unclosed", "a<style>x</style", "[a]" },
        TokenCase { "comparison_with_digit", "if a < 3 then", "[if a < 3 then]" },
        TokenCase { "comparison_with_words", "a < b and c > d", "[a < b and c > d]" },
        TokenCase { "less_than_at_end", "x<", "[x<]" }, TokenCase { "many_less_than", "<<<a>", "[<<]{a|}" },
        TokenCase { "quoted_greater_than_ends_tag", "<a title=\"x>y\">z", "{a| title=\"x}[y\">z]" },
        TokenCase { "name_over_31_characters", "<abcdefghijklmnopqrstuvwxyzabcdefgh>",
            "{abcdefghijklmnopqrstuvwxyzabcde|fgh}" },
        TokenCase { "name_after_multibyte_window", "<\xC3\xA9>", "[<\xC3\xA9>]" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Tokenize, TextTokensPointIntoTheInput)
{
    // The string needs a name: a temporary would be gone before the tokens are looked at.
    std::string const html = "<p>Hello</p>";
    auto tokens = zelvo::tokenize_html(html);
    ASSERT_EQ(tokens.size(), 3u);
    // "<p>" takes three bytes, so the text starts at offset 3.
    EXPECT_EQ(tokens[1].text().data(), html.data() + 3);
    // The tag has no attributes, yet the empty view still points just behind the name, at offset
    // 2, and not at null.
    EXPECT_EQ(tokens[0].attributes().data(), html.data() + 2);
}

TEST(Tokenize, ThousandsOfUnclosedAnglesStayText)
{
    // None of the 5'000 angles starts a tag, not even the last one, which is followed by a space.
    // They must join with the " x" into one run; a token for each would give thousands.
    std::string html(5000, '<');
    html += " x";
    auto tokens = zelvo::tokenize_html(html);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].text(), html);
}

// Whatever the shape, the list takes room for the tokens found and no more,
// and they take at most eight bytes for each byte of HTML.
TEST(Tokenize, TheListIsASmallMultipleOfTheInput)
{
    // Repeats whole pieces only and never goes over `size`, so the result can be a little shorter:
    // "<p>" gives 99'999 bytes for 100'000.
    auto filled = [](std::string_view piece, std::size_t size) {
        std::string out;
        while (out.size() + piece.size() <= size)
            out += piece;
        return out;
    };
    std::size_t const size = 100000;
    // The shapes differ in how many tokens they give per byte: one run of text, a tag every three
    // bytes, text and tag in turn, many openings followed by as many closings, and comments that
    // give no token. "x<b>" is the densest, with two tokens in four bytes: 50'000 tokens for
    // 100'000 bytes.
    for (std::string const& html : { std::string(size, '<'), filled("<p>", size), filled("x<b>", size),
             filled("<div>", size / 2) + "x" + filled("</div>", size / 2), filled("<!-- -->", size) }) {
        // Names the failing shape by its first 12 characters, so that a failure does not print all
        // of the input.
        SCOPED_TRACE(html.substr(0, 12));
        auto tokens = zelvo::tokenize_html(html);
        // Equal capacity and size mean that no spare room is left from growing the list, which
        // also holds when it is empty.
        EXPECT_EQ(tokens.capacity(), tokens.size());
        // At the densest shape, 800'000 bytes shared by 50'000 tokens leave 16 bytes for each. A
        // larger HtmlToken would fail here.
        EXPECT_LE(tokens.size() * sizeof(HtmlToken), 8 * html.size());
    }
}

} // namespace
