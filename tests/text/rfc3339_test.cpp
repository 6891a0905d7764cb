#include "text/rfc3339.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zelvo;

TEST(Rfc3339, WritesUtcWithMilliseconds)
{
    EXPECT_EQ(rfc3339_utc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(rfc3339_utc(1709805900250), "2024-03-07T10:05:00.250Z");
    EXPECT_EQ(rfc3339_utc(951782400000), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(rfc3339_utc(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(rfc3339_utc(253402300799999), "9999-12-31T23:59:59.999Z");
    EXPECT_EQ(rfc3339_utc(253402300800000), "");
}

struct ParseCase {
    char const* name;
    char const* text;
    std::optional<int64_t> ms;
};

void PrintTo(ParseCase const& c, std::ostream* out)
{
    *out << c.name;
}

class ParseRfc3339 : public ::testing::TestWithParam<ParseCase> { };

TEST_P(ParseRfc3339, ReadsUnixMilliseconds)
{
    EXPECT_EQ(parse_rfc3339(GetParam().text), GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(Times, ParseRfc3339,
    ::testing::Values(ParseCase { "utc_with_millis", "2024-03-07T10:05:00.250Z", 1709805900250 },
        ParseCase { "no_fraction", "2024-03-07T10:05:00Z", 1709805900000 },
        ParseCase { "long_fraction_cut_to_millis", "2024-03-07T10:05:00.123456789Z", 1709805900123 },
        ParseCase { "short_fraction", "2024-03-07T10:05:00.5Z", 1709805900500 },
        ParseCase { "positive_offset", "2024-03-07T12:05:00+02:00", 1709805900000 },
        ParseCase { "negative_offset", "2024-03-07T05:05:00-05:00", 1709805900000 },
        ParseCase { "lower_case_and_blank", "2024-03-07 10:05:00z", 1709805900000 },
        ParseCase { "leap_day", "2024-02-29T00:00:00Z", 1709164800000 },
        ParseCase { "before_1970", "1969-12-31T23:59:59.999Z", -1 },
        ParseCase { "no_leap_day", "2023-02-29T00:00:00Z", std::nullopt },
        ParseCase { "no_zone", "2024-03-07T10:05:00", std::nullopt },
        ParseCase { "no_seconds", "2024-03-07T10:05Z", std::nullopt },
        ParseCase { "trailing_text", "2024-03-07T10:05:00Z ", std::nullopt },
        ParseCase { "empty_fraction", "2024-03-07T10:05:00.Z", std::nullopt },
        ParseCase { "hour_24", "2024-03-07T24:00:00Z", std::nullopt },
        ParseCase { "month_13", "2024-13-07T10:05:00Z", std::nullopt },
        ParseCase { "offset_without_colon", "2024-03-07T10:05:00+0200", std::nullopt },
        ParseCase { "empty", "", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Rfc3339, WhatItWritesReadsBack)
{
    for (int64_t ms : { int64_t(0), int64_t(1709805900250), int64_t(-86'400'001), int64_t(4102444799999) })
        EXPECT_EQ(parse_rfc3339(rfc3339_utc(ms)), ms) << ms;
}

} // namespace
