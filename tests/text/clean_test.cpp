#include "text/clean.hpp"
#include "text/clean_detail.hpp"
#include "text/https_url.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct LimitCase {
    std::string input;
    std::size_t limit;
    std::string expected;
};

std::string repeat(std::string const& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Strict UTF-8 check, independent of the decoder under test.
bool is_valid_utf8(std::string const& text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto const byte = static_cast<unsigned char>(text[i + k]);
            if ((byte & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (byte & 0x3F);
        }
        bool const overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
        if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

void expect_line_cases(std::vector<LimitCase> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(zelvo::clean_line(c.input, c.limit), c.expected);
    }
}

void expect_text_cases(std::vector<LimitCase> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(zelvo::clean_text(c.input, c.limit), c.expected);
    }
}

TEST(CleanLine, FollowsTheStepsInOrder)
{
    expect_line_cases({
        // Blanks, a tab and a zero-width space around two words.
        { "  Hello\tworld\u200B ", 500, "Hello world" },
        // Line breaks become one blank each, then fold.
        { "a\r\nb", 500, "a b" },
        // Nothing but controls, format characters and white space.
        { "\t\u200B\r\n \u00AD\x07\u00A0\u2028\uFEFF", 500, "" },
        { "", 500, "" },
        // Every control becomes a blank, NUL and C1 controls included.
        { "a\0b"s, 500, "a b" },
        { "a\033b\177c\u0085\u0090d", 500, "a b c d" },
        // Format characters vanish, also between blanks that then fold.
        { "a\u00ADb\u200Dc\u202Ed\uFEFFe\U000E0041f\u2066g", 500, "abcdefg" },
        { "a \u200B b", 500, "a b" },
        // What a format character kept apart composes once it is gone.
        { "a\u200D\u0308", 500, "\u00E4" },
        { "\u1100\u200B\u1161", 500, "\uAC00" },
        // Every White_Space character folds, also the ones NFKC keeps.
        { "a \u1680\u2028\u2029\u3000\u2003\u202F\u205F\x0B\x0C b", 500, "a b" },
    });
}

TEST(CleanLine, NormalisesToNfkcFirst)
{
    expect_line_cases({
        // The no-break space becomes a blank and folds with its neighbours.
        { "a \u00A0 b", 500, "a b" },
        { "\u00A0\u00A0a", 500, "a" },
        { "\uFF28\uFF45\uFF4C\uFF4C\uFF4F \uFF11\uFF12", 500, "Hello 12" },
        { "\uFB01ne", 500, "fine" },
        { "x\u00B2 \u2460", 500, "x2 1" },
        { "e\u0301", 500, "\u00E9" },
        { "\u2126", 500, "\u03A9" },
        // Hangul jamo compose into a syllable.
        { "\u1100\u1161", 500, "\uAC00" },
    });
}

TEST(CleanLine, CutsAtCharactersNotBytes)
{
    expect_line_cases({
        // 600 characters of three bytes each.
        { repeat("\u65E5", 600), 500, repeat("\u65E5", 500) },
        // An emoji outside the BMP is one character.
        { "\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\U0001F600" },
        { "a\U0001F600b", 2, "a\U0001F600" },
        // A modifier NFKC does not compose counts on its own.
        { "x\u0301y", 1, "x" },
        { "x\u0301y", 2, "x\u0301" },
        // The cut comes after the trim, so a kept inner blank may end it.
        { "hello world", 6, "hello " },
        { "hello world", 5, "hello" },
        { "   abc", 2, "ab" },
        { "hello world", 0, "" },
        { "abc", 3, "abc" },
        { "abc   ", 4, "abc" },
    });
}

TEST(CleanLine, ReadsInvalidUtf8AsReplacementCharacters)
{
    std::string const r = "\uFFFD";
    expect_line_cases({
        { "a\377b", 500, "a" + r + "b" },
        // A truncated sequence is one replacement, then the next character.
        { "\346\227a", 500, r + "a" },
        { "\xE6\x97", 500, r },
        // Overlong forms and surrogates: one replacement per byte.
        { "\xC0\xAF", 500, r + r },
        { "\xF0\x80\x80\x80", 500, r + r + r + r },
        { "\xED\xA0\x80", 500, r + r + r },
        // Above U+10FFFF.
        { "\xF4\x90\x80\x80", 500, r + r + r + r },
        // A lone continuation byte.
        { "\x80", 500, r },
        // The limit counts the replacements.
        { "\xFF\xFF\xFF", 2, r + r },
    });
}

TEST(CleanText, FollowsTheStepsInOrder)
{
    expect_text_cases({
        { "a" + repeat("\r\n", 4) + "b", 10000, "a\n\nb" },
        // Inner blank runs and a line's leading blanks stay.
        { "line  \n\n\n  next\t", 10000, "line\n\n  next" },
        { "a   b", 10000, "a   b" },
        // A line of blanks counts as empty.
        { "a\n   \nb", 10000, "a\n\nb" },
        { "a\n \n \n \nb", 10000, "a\n\nb" },
        // A lone carriage return ends a line; a tab becomes one blank.
        { "a\rb\tc", 10000, "a\nb c" },
        { "a\r\r\nb", 10000, "a\n\nb" },
        { "a\r", 10000, "a" },
        // The pair is found before format characters go.
        { "a\r\u200B\nb", 10000, "a\n\nb" },
        // Format characters go before blanks are stripped from line ends.
        { "a \u200B\nb", 10000, "a\nb" },
        { "a\u00AD\u0308\nb", 10000, "\u00E4\nb" },
        // Only U+0020 is stripped before a line feed.
        { "a \u2028\nb", 10000, "a \u2028\nb" },
        // Leading and trailing blank lines are trimmed.
        { "\n\n  a\n\n\n", 10000, "a" },
        { " \t\n\u200B\r\n", 10000, "" },
        // Other controls, NUL among them, become blanks.
        { "a\0b\177c\u0085d"s, 10000, "a b c d" },
        { "\uFB01\u00A0x", 10000, "fi x" },
    });
}

TEST(CleanText, CutsAfterTheTrim)
{
    expect_text_cases({
        { repeat("\u65E5", 600), 500, repeat("\u65E5", 500) },
        { "\U0001F600\n\U0001F600", 2, "\U0001F600\n" },
        // A cut result may end in a line feed or a blank.
        { "a\n\nb", 2, "a\n" },
        { "a\n\nb", 3, "a\n\n" },
        { "a  b", 2, "a " },
        { "  a\n\n", 5, "a" },
        { "a\n\nb", 0, "" },
    });
}

TEST(ComparableText, FoldsCaseAndWhiteSpace)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    std::vector<Case> const cases = {
        { "  Re:  Budget   REVIEW ", "re: budget review" },
        // Final sigma only at the end of a word.
        { "\u03A3\u039F\u03A6\u039F\u03A3", "\u03C3\u03BF\u03C6\u03BF\u03C2" },
        { "\u039F\u0394\u039F\u03A3 \u03A3\u039F\u03A6\u039F\u03A3",
            "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03BF\u03C6\u03BF\u03C2" },
        // Full lower-case mappings may be longer than the capital.
        { "\u0130", "i\u0307" },
        { "\u1E9E", "\u00DF" },
        // A lower-case letter composes with a mark its capital does not.
        { "T\u0308", "\u1E97" },
        // NFKC comes first.
        { "\uFF26\uFF29\uFF2C\uFF25 \uFB01", "file fi" },
        { "\u2126", "\u03C9" },
        { "a\u3000\u2003b\n\tc\u0085d", "a b c d" },
        // Controls that are not white space and format characters stay.
        { "a\u200Bb\001c\0d"s, "a\u200Bb\001c\0d"s },
        { "\377A", "\uFFFDa" },
        { " \t\n", "" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(zelvo::comparable_text(c.input), c.expected);
    }
    EXPECT_EQ(zelvo::comparable_text("Budget  review"), zelvo::comparable_text("BUDGET\u00A0REVIEW"));
}

// Long texts are normalised in pieces; composition must not break between them.
TEST(Cleaners, LongTextsNormaliseLikeShortOnes)
{
    std::string const input = repeat("e\u0301", 20000);
    std::string const expected = repeat("\u00E9", 20000);
    EXPECT_EQ(zelvo::clean_line(input, 100000), expected);
    EXPECT_EQ(zelvo::clean_text(input, 100000), expected);
    EXPECT_EQ(zelvo::comparable_text(input), expected);
    EXPECT_EQ(zelvo::clean_line(input, 3), "\u00E9\u00E9\u00E9");
}

// ICU sorts a run of combining marks in time quadratic in its length; such a
// run of millions of marks must still come back, in linear time.
TEST(Cleaners, HugeRunOfCombiningMarksFinishes)
{
    std::size_t const pairs = 1000000;
    std::string const input = "a" + repeat("\u0301\u0316", pairs);
    std::string const key = zelvo::comparable_text(input);
    // "a" and the first acute compose; every other mark stays, two bytes each.
    EXPECT_EQ(key.size(), 2 + (2 * pairs - 1) * 2);
    EXPECT_EQ(key.substr(0, 6), "\u00E1\u0316\u0316");
    EXPECT_EQ(zelvo::clean_text(input, 3), "\u00E1\u0316\u0316");
}

// The fast paths must answer exactly what the general path answers: the test
// for clean text only when the general path gives the text back, and the
// ASCII path always, or step aside when a character from outside ASCII could
// change the result.
struct CleanerPair {
    char const* name;
    std::string (*cleaner)(std::string_view, std::size_t);
    std::string (*general)(std::string_view, std::size_t);
    std::optional<std::string> (*ascii)(std::string_view, std::size_t);
    bool (*is_clean)(std::string_view, std::size_t);
};

std::vector<CleanerPair> const cleaner_pairs = {
    { "clean_line", zelvo::clean_line, zelvo::detail::clean_line_general, zelvo::detail::clean_ascii_line,
        zelvo::detail::is_clean_line },
    { "clean_text", zelvo::clean_text, zelvo::detail::clean_text_general, zelvo::detail::clean_ascii_text,
        zelvo::detail::is_clean_text },
};

bool is_ascii(std::string const& text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

void expect_same_as_general(std::string const& input, std::size_t limit)
{
    for (auto const& pair : cleaner_pairs) {
        std::string const expected = pair.general(input, limit);
        auto const ascii = pair.ascii(input, limit);
        if (is_ascii(input)) {
            EXPECT_TRUE(ascii.has_value()) << pair.name;
        }
        if (ascii) {
            EXPECT_EQ(*ascii, expected) << pair.name << " limit " << limit;
        }
        EXPECT_EQ(pair.cleaner(input, limit), expected) << pair.name << " limit " << limit;
        if (pair.is_clean(input, limit)) {
            EXPECT_EQ(input, expected) << pair.name << " limit " << limit;
        }
    }
}

TEST(Cleaners, AsciiPathMatchesTheGeneralPathOnEveryShortText)
{
    // Letters, every kind of white space and control the ASCII path tells
    // apart, and a combining mark that composes with the letter before it.
    std::vector<std::string> const pieces = { "e", " ", "\t", "\r", "\n", "\x7F", "\u0301" };
    // Every text of up to four pieces.
    std::vector<std::string> texts = { "" };
    for (std::size_t begin = 0, length = 0; length < 4; ++length) {
        std::size_t const end = texts.size();
        for (std::size_t i = begin; i < end; ++i) {
            for (auto const& piece : pieces)
                texts.push_back(texts[i] + piece);
        }
        begin = end;
    }
    for (auto const& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        for (std::size_t limit = 0; limit <= 6; ++limit)
            expect_same_as_general(text, limit);
    }
}

TEST(Cleaners, FastPathsMatchTheGeneralPathOnRandomTexts)
{
    struct Alphabet {
        std::vector<std::string> common;
        std::vector<std::string> rare;
        int rare_percent;
    };
    // Mostly ASCII with every kind of white space and control the ASCII path
    // tells apart.
    std::vector<std::string> const ascii = { "a", "Z", "0", "<", "@", " ", "  ", "\t", "\r", "\n", "\r\n",
        "\n\n\n", " \n", "\0"s, "\x1F", "\x7F", "\x0B", "\x0C", "\x1C" };
    std::vector<Alphabet> const alphabets = {
        { ascii, {}, 0 },
        // Now and then a character that NFKC changes or the cleaners treat apart.
        { ascii,
            { "\u0301", "\u0338", "\u00A0", "\u200B", "\u2028", "\u0085", "\u00E9", "\uFB01", "\uFF21",
                "\u3000", "\xFF", "\xE6\x97" },
            8 },
        // Mostly clean text from outside ASCII, as stored text is: letters,
        // marks that NFKC keeps or composes, white space only the trim removes.
        { { "a", "Z", " ", "\n", "\u00E9", "\u65E5", "\U0001F600", "\u2019" },
            { "e\u0301", "\u00E9\u0301", "\u1100", "\u1161", "\u2028", "  ", "\n\n\n", " \n", "\u00A0",
                "\uFFFD", "\xFF" },
            5 },
    };
    std::mt19937 random(20250114);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> limit(0, 45);
    auto pick = [&](std::vector<std::string> const& pieces) -> std::string const& {
        return pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    };
    for (int round = 0; round < 30000; ++round) {
        auto const& alphabet = alphabets[static_cast<std::size_t>(round) % alphabets.size()];
        std::string input;
        for (int i = length(random); i > 0; --i)
            input += percent(random) < alphabet.rare_percent ? pick(alphabet.rare) : pick(alphabet.common);
        SCOPED_TRACE(::testing::PrintToString(input));
        expect_same_as_general(input, limit(random));
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(Cleaners, ArbitraryBytesGiveValidUtf8)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 64);
    for (int round = 0; round < 2000; ++round) {
        std::string input;
        for (int i = length(random); i > 0; --i)
            input += static_cast<char>(byte(random));
        SCOPED_TRACE(round);
        EXPECT_TRUE(is_valid_utf8(zelvo::clean_line(input, 20)));
        EXPECT_TRUE(is_valid_utf8(zelvo::clean_text(input, 20)));
        EXPECT_TRUE(is_valid_utf8(zelvo::comparable_text(input)));
        auto const url = zelvo::parse_https_url("https://h/" + input);
        ASSERT_TRUE(url.has_value());
        EXPECT_TRUE(is_valid_utf8(*url));
    }
}

} // namespace
