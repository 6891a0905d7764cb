// The lenient readers every panel channel takes its argument with.

#include "panel/channel_args.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace zelvo {
namespace {

using nlohmann::json;

TEST(ChannelArgs, TextReadersGiveTheEmptyTextOrNoneForAnyOtherShape)
{
    EXPECT_EQ(json_to_string("id-1"), "id-1");
    for (json const& other :
        { json(), json(5), json(1.5), json(true), json::array({ "id" }), json::object() })
        EXPECT_EQ(json_to_string(other), "") << other.dump();

    // One field of the right kind, one number and one null; the loop below adds a name that is not
    // there at all.
    json const arg { { "title", "Plan" }, { "group", 7 }, { "id", nullptr } };
    EXPECT_EQ(arg_text_or_empty(arg, "title"), "Plan");
    EXPECT_EQ(arg_string_field(arg, "title"), "Plan");
    for (auto const* name : { "group", "id", "missing" }) {
        EXPECT_EQ(arg_text_or_empty(arg, name), "") << name;
        // Here a field of the wrong kind gives no value, so a caller can tell it from an empty
        // text, which arg_text_or_empty cannot.
        EXPECT_EQ(arg_string_field(arg, name), std::nullopt) << name;
    }
    // An argument that is not an object has no fields, even if it holds the very name that is
    // asked for.
    EXPECT_EQ(arg_text_or_empty(json::array({ "title", "Plan" }), "title"), "");
    EXPECT_EQ(arg_string_field("title", "title"), std::nullopt);
}

struct CursorCase {
    char const* name;
    json arg;
    // No value means that the argument must be refused as a whole, not filled in with defaults.
    std::optional<ListCursor> cursor;
};

class Cursor : public ::testing::TestWithParam<CursorCase> { };

TEST_P(Cursor, ReadsOnlyAFiniteNumberAndAText)
{
    auto read = parse_list_cursor(GetParam().arg);
    auto const& expected = GetParam().cursor;
    // Stops the test on a mismatch, so read is dereferenced below only when it holds a cursor.
    ASSERT_EQ(read.has_value(), expected.has_value());
    if (expected) {
        EXPECT_EQ(read->at, expected->at);
        EXPECT_EQ(read->id, expected->id);
    }
}

std::string const hundred(100, 'x');
// 101 two-byte letters: only the first 100 stay, whole.
std::string const letters = [] {
    // Each letter takes two bytes, 202 in all. The cut at 100 letters keeps 200 bytes; a cut at
    // 100 bytes would keep only 50 letters.
    std::string text;
    for (int i = 0; i < 101; ++i)
        text += "\xC3\xA9";
    return text;
}();

// Fractions are cut towards zero, so -2.9 gives -2. Finite numbers beyond int64_t are held at its
// limits, since converting such a double directly is undefined. Infinity and NaN are refused
// instead of held. The id may be empty but must be a text, and one of 101 characters loses its
// last.
INSTANTIATE_TEST_SUITE_P(Panel, Cursor,
    ::testing::Values(CursorCase { "Whole", { { "at", 1900 }, { "id", "x" } }, ListCursor { 1900, "x" } },
        CursorCase { "Exponent", { { "at", 1.9e3 }, { "id", "x" } }, ListCursor { 1900, "x" } },
        CursorCase { "FractionTruncated", { { "at", -2.9 }, { "id", "x" } }, ListCursor { -2, "x" } },
        CursorCase { "HugeHeldAtTheLimit", { { "at", 1e300 }, { "id", "x" } },
            ListCursor { std::numeric_limits<int64_t>::max(), "x" } },
        CursorCase { "LargestUnsigned", { { "at", std::numeric_limits<uint64_t>::max() }, { "id", "x" } },
            ListCursor { std::numeric_limits<int64_t>::max(), "x" } },
        CursorCase { "NegativeHuge", { { "at", -1e300 }, { "id", "" } },
            ListCursor { std::numeric_limits<int64_t>::min(), "" } },
        CursorCase { "IdCut", { { "at", 1 }, { "id", hundred + "y" } }, ListCursor { 1, hundred } },
        CursorCase { "IdCutByCharacters", { { "at", 1 }, { "id", letters } },
            ListCursor { 1, letters.substr(0, 200) } },
        CursorCase {
            "Infinite", { { "at", std::numeric_limits<double>::infinity() }, { "id", "x" } }, std::nullopt },
        CursorCase { "NotANumber", { { "at", std::numeric_limits<double>::quiet_NaN() }, { "id", "x" } },
            std::nullopt },
        CursorCase { "AtAsText", { { "at", "5" }, { "id", "x" } }, std::nullopt },
        CursorCase { "NoId", { { "at", 5 } }, std::nullopt },
        CursorCase { "IdNotText", { { "at", 5 }, { "id", 5 } }, std::nullopt },
        CursorCase { "Null", nullptr, std::nullopt },
        CursorCase { "Array", json::array({ 5, "x" }), std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ChannelArgs, ANewItemCarriesOnlyItsFourTexts)
{
    // The arguments are title, group, source and source id, but the JSON library keeps keys
    // sorted, so the dump lists title last. Comparing the whole text also catches any extra field.
    EXPECT_EQ(new_item_json("Budget", "weekly", "deliverables", "m1#0").dump(),
        R"({"group":"weekly","source":"deliverables","sourceId":"m1#0","title":"Budget"})");
}

} // namespace
} // namespace zelvo
