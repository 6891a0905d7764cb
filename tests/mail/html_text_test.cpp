/*
 * Checks how the text of a table cell becomes a list of clean lines. Each case passes one string
 * through `html_to_text`, which resolves character references, folds white space and splits at
 * line feeds, and compares the complete list. The suites share one parameterised test, and a
 * case's name becomes part of the test's name, so it may hold only letters, digits and
 * underscores.
 */
#include "mail/html_text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct CellCase {
    char const* name;
    std::string text;
    Lines expected;
};

// GoogleTest finds this overload through the argument's type and prints the case's name in place
// of its raw bytes.
void PrintTo(CellCase const& c, std::ostream* out)
{
    *out << c.name;
}

class CellText : public testing::TestWithParam<CellCase> { };

TEST_P(CellText, GivesTheLines)
{
    EXPECT_EQ(zelvo::html_to_text(GetParam().text), GetParam().expected);
}

// Some literals are split in two because a hex escape takes every hex digit after it: "\xAC5"
// would be read as one escape.
INSTANTIATE_TEST_SUITE_P(NamedReferences, CellText,
    testing::Values(CellCase { "markup_characters", "&lt;b&gt; &amp; &quot;x&quot; &apos;y&apos;",
                        { "<b> & \"x\" 'y'" } },
        CellCase { "name_in_capitals", "R&AMP;D", { "R&D" } },
        CellCase { "capital_name_gives_lower_case_letter", "&Eacute;t&eacute;", { "\xC3\xA9t\xC3\xA9" } },
        CellCase { "typography", "&ldquo;Q3&rdquo; &ndash; &hellip; &euro;5 &trade;",
            { "\xE2\x80\x9CQ3\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xA6 \xE2\x82\xAC"
              "5 \xE2\x84\xA2" } },
        CellCase { "two_nbsp_fold_to_one_space", "due&nbsp;&nbsp;Friday", { "due Friday" } },
        CellCase { "unknown_name_stays", "I &hearts; it", { "I &hearts; it" } },
        CellCase { "unknown_name_keeps_its_case", "&Hearts;", { "&Hearts;" } },
        CellCase { "no_semicolon_is_no_reference", "Smith &amp Jones &copy", { "Smith &amp Jones &copy" } },
        CellCase { "name_too_long", "&abcdefghi;", { "&abcdefghi;" } },
        CellCase { "bare_ampersand", "Q&A", { "Q&A" } }),
    [](auto const& info) { return std::string(info.param.name); });

// Up to seven decimal or six hex digits are accepted; longer references stay as written. 1114112
// is 0x110000, one past the last code point, and gives a space just as controls and surrogates do.
INSTANTIATE_TEST_SUITE_P(NumericReferences, CellText,
    testing::Values(CellCase { "decimal", "&#65;", { "A" } }, CellCase { "hexadecimal", "&#x41;", { "A" } },
        CellCase { "hexadecimal_capital_x", "&#X4a;", { "J" } },
        CellCase { "leading_zeros", "&#0000065;", { "A" } },
        CellCase { "astral", "&#x1F600;", { "\xF0\x9F\x98\x80" } },
        CellCase { "line_feed_is_a_space", "a&#10;b", { "a b" } },
        CellCase { "control_is_a_space", "a&#0;b", { "a b" } },
        CellCase { "surrogate_is_a_space", "a&#xD800;b", { "a b" } },
        CellCase { "beyond_unicode_is_a_space", "a&#1114112;b", { "a b" } },
        CellCase { "last_code_point", "&#x10FFFF;", { "\xF4\x8F\xBF\xBF" } },
        CellCase { "seven_hex_digits_stay", "&#x1000000;", { "&#x1000000;" } },
        CellCase { "eight_decimal_digits_stay", "&#12345678;", { "&#12345678;" } },
        CellCase { "unterminated", "&#65 and &#x41", { "&#65 and &#x41" } },
        CellCase { "non_ascii_digits_are_a_space", "a&#\xD9\xA5;b", { "a b" } }),
    [](auto const& info) { return std::string(info.param.name); });

// A raw line feed splits, whereas the reference &#10; above only gives a space. Input with nothing
// but white space gives an empty list, not one empty line.
INSTANTIATE_TEST_SUITE_P(Lines, CellText,
    testing::Values(
        CellCase { "split_at_line_feeds", "Design review\nMonday", { "Design review", "Monday" } },
        CellCase { "white_space_folded_and_trimmed", " \t a  \u00A0 b \r", { "a b" } },
        CellCase { "empty_lines_dropped", "\n\n a \n\n\n b \n", { "a", "b" } },
        CellCase { "only_white_space_and_nbsp", "  &nbsp; &NBSP;\t", {} }, CellCase { "empty", "", {} },
        CellCase { "invalid_utf8_becomes_replacement",
            "a\xFF"
            "b",
            { "a\xEF\xBF\xBD"
              "b" } }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
