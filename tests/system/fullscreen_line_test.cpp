/*
 * Checks how one line of helper output becomes a FullscreenReport, and when two reports count as
 * different. The table pairs a line with its expected report: kind 0 when the first word is not
 * `fullscreen`, kind 2 when four usable numbers follow it, and kind 1 when they do not or when
 * `all` comes first.
 */
#include "system/fullscreen_line.hpp"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

struct LineCase {
    char const* name;
    char const* line;
    FullscreenReport report;
};

class ParseFullscreenLine : public ::testing::TestWithParam<LineCase> { };

TEST_P(ParseFullscreenLine, GivesTheReport)
{
    auto report = parse_fullscreen_line(GetParam().line);
    auto const& expected = GetParam().report;
    EXPECT_EQ(report.kind, expected.kind);
    // The edges carry meaning only with a rectangle, so for other kinds they are not compared.
    if (expected.kind == 2) {
        EXPECT_EQ(report.left, expected.left);
        EXPECT_EQ(report.top, expected.top);
        EXPECT_EQ(report.right, expected.right);
        EXPECT_EQ(report.bottom, expected.bottom);
    }
}

FullscreenReport rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return { .kind = 2, .left = left, .top = top, .right = right, .bottom = bottom };
}

// Words that are no numbers are skipped, a digit outside ASCII among them, but a number beyond 32
// bits is not clamped: the line falls back to kind 1. The literals are split because a hex escape
// would otherwise take in the digit after it.
INSTANTIATE_TEST_SUITE_P(Lines, ParseFullscreenLine,
    ::testing::Values(LineCase { "rectangle", "fullscreen 0 0 1920 1080", rect(0, 0, 1920, 1080) },
        LineCase { "alone", "fullscreen", { .kind = 1 } },
        LineCase { "all", "fullscreen all", { .kind = 1 } },
        LineCase { "all_then_numbers", "fullscreen all 0 0 1 1", { .kind = 1 } },
        LineCase { "three_numbers", "fullscreen 0 0 1920", { .kind = 1 } },
        LineCase { "five_numbers", "fullscreen 0 0 1920 1080 5", { .kind = 1 } },
        LineCase { "a_word_skipped", "fullscreen monitor 0 0 1920 1080", rect(0, 0, 1920, 1080) },
        LineCase { "beyond_32_bits", "fullscreen 1 2 3 4000000000", { .kind = 1 } },
        LineCase { "signs", "fullscreen -1280 +0 -0 2147483647", rect(-1280, 0, 0, 2147483647) },
        LineCase { "lowest", "fullscreen -2147483648 0 0 0", rect(-2147483648, 0, 0, 0) },
        LineCase { "below_lowest", "fullscreen -2147483649 0 0 0", { .kind = 1 } },
        LineCase { "capitals", "FULLSCREEN 0 0 10 10", { .kind = 0 } },
        LineCase { "other_word", "none", { .kind = 0 } }, LineCase { "empty", "", { .kind = 0 } },
        LineCase { "blank", " \t ", { .kind = 0 } },
        LineCase { "tabs_and_unicode_space",
            "\tfullscreen\xC2\xA0"
            "1\xE3\x80\x80"
            "2 3\xE2\x80\x83"
            "4 ",
            rect(1, 2, 3, 4) },
        LineCase { "glued", "fullscreen0 0 10 10", { .kind = 0 } },
        LineCase { "digits_other_than_ascii", "fullscreen \xD9\xA1 2 3 4 5", rect(2, 3, 4, 5) }),
    [](auto const& info) { return std::string(info.param.name); });

// Edges count only between two rectangles: a bottom of 1080 against 1200 is a change, while a left
// of 5 makes no difference to kind 1 or to a default report, which stands for nothing covered.
TEST(ReportChanged, KindsAndRectangles)
{
    FullscreenReport none;
    FullscreenReport whole { .kind = 1 };
    auto a = FullscreenReport { .kind = 2, .left = 0, .top = 0, .right = 1920, .bottom = 1080 };
    auto b = a;
    b.bottom = 1200;
    EXPECT_FALSE(report_changed(a, a));
    EXPECT_TRUE(report_changed(a, b));
    EXPECT_FALSE(report_changed(whole, FullscreenReport { .kind = 1, .left = 5 }));
    EXPECT_FALSE(report_changed(none, FullscreenReport { .left = 5 }));
    EXPECT_TRUE(report_changed(a, none));
    EXPECT_TRUE(report_changed(none, whole));
}

} // namespace
} // namespace zelvo
