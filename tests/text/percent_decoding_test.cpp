#include "text/hex.hpp"
#include "text/percent_decoding.hpp"
#include "text/utf8.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zelvo;

namespace {

TEST(HexDigit, ReadsBothCasesAndNothingElse)
{
    std::string const digits = "0123456789abcdefABCDEF";
    for (std::size_t i = 0; i < digits.size(); ++i)
        EXPECT_EQ(hex_digit_value(static_cast<unsigned char>(digits[i])), i < 16 ? int(i) : int(i) - 6)
            << digits[i];
    for (char32_t c : { U'g', U'G', U'/', U':', U'@', U'`', U' ', U'\0', U'\uFF10', char32_t(-1) }) {
        EXPECT_EQ(hex_digit_value(c), -1) << static_cast<uint32_t>(c);
        EXPECT_FALSE(is_hex_digit(c));
    }
}

struct DecodeCase {
    std::string text;
    std::string percent; // percent_decoded
    std::string form; // form_decoded
};

TEST(PercentDecoding, TakesOnlyAPercentWithTwoDigits)
{
    std::vector<DecodeCase> const cases {
        { "", "", "" },
        { "plain", "plain", "plain" },
        { "a+b%20c", "a+b c", "a b c" },
        { "%2B%2b", "++", "++" },
        { "%41%4a%4A", "AJJ", "AJJ" },
        { "100%", "100%", "100%" },
        { "%4", "%4", "%4" },
        { "%zz%4g", "%zz%4g", "%zz%4g" },
        { "%%41", "%A", "%A" },
        { "%C3%A9", "\xc3\xa9", "\xc3\xa9" },
        // Bytes that are no UTF-8: kept by the one, replaced by the other.
        { "%ff%C3", "\xff\xc3", "\xef\xbf\xbd\xef\xbf\xbd" },
        { "%00", std::string(1, '\0'), std::string(1, '\0') },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percent_decoded(c.text), c.percent);
        EXPECT_EQ(form_decoded(c.text), c.form);
    }
}

TEST(ValidUtf8, ReplacesEachIllFormedSequenceAndKeepsTheRest)
{
    EXPECT_EQ(valid_utf8("caf\xc3\xa9 \xf0\x9f\x90\xa6"), "caf\xc3\xa9 \xf0\x9f\x90\xa6");
    EXPECT_EQ(valid_utf8("a\xff"
                         "b"),
        "a\xef\xbf\xbd"
        "b");
    // One U+FFFD per maximal subpart: a cut four-byte sequence is one, a lone continuation another.
    EXPECT_EQ(valid_utf8("\xf0\x9f\x90"
                         "A\x80"),
        "\xef\xbf\xbd"
        "A\xef\xbf\xbd");
    EXPECT_EQ(valid_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd") << "a surrogate";
    EXPECT_EQ(valid_utf8("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd") << "an overlong slash";
    EXPECT_TRUE(is_valid_utf8(valid_utf8(std::string("\x80\xbf\xfe\xff\xc3", 5))));
}

} // namespace
