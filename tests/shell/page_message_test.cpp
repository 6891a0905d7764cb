// A page's message as the desktop's bridge hands it over, read before any
// part of the back end sees it: its shape, and a bound on its nesting that
// keeps a hostile page from ending the process.

#include "shell/bounded_json.hpp"
#include "shell/page_call.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace zelvo::shell {
namespace {

using nlohmann::json;

// nested(3) gives [[[0]]], whose depth is 3; nested(0) is the bare scalar 0, with depth 0.
std::string nested(std::size_t levels)
{
    return std::string(levels, '[') + "0" + std::string(levels, ']');
}

// The message is the first level and its "args" the second.
std::string message_with_arg_depth(std::size_t levels)
{
    // Needs levels of at least 2: the count is unsigned, so a smaller one would wrap round to a
    // huge string. For 256, nested gets 254 lists, and the message and its args add the other two.
    return R"({"command":"panel","args":{"channel":"task:add","arg":)" + nested(levels - 2) + "}}";
}

struct MessageCase {
    std::string name;
    std::string message;
    // A row holds either the command the read must give or the exact refusal text.
    std::expected<std::string, std::string> command; // or the refusal
};

class PageMessageRead : public ::testing::TestWithParam<MessageCase> { };

TEST_P(PageMessageRead, ReadsTheCallOrRefusesIt)
{
    auto read = read_page_message(GetParam().message);
    if (!GetParam().command) {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), GetParam().command.error());
        return;
    }
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->command, *GetParam().command);
    // The without_args row sends no args at all, so an object here means the reader filled one in.
    EXPECT_TRUE(read->args.is_object());
    // The args sit one level inside the message, so their own depth is at most one less than the
    // limit: 255 in the at_the_bound row.
    EXPECT_LE(json_depth(read->args), json_depth_limit - 1);
}

// Lets a row write its refusal in place, turned into the owning string that MessageCase::command
// holds.
std::unexpected<std::string> refused(std::string_view why)
{
    return std::unexpected(std::string(why));
}

// deep_command is wrong twice, being too deep and having a command that is not text; the depth
// refusal has to win. The names become parts of test names, where GoogleTest takes letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, PageMessageRead,
    ::testing::Values(
        MessageCase { "plain", R"({"command":"panel","args":{"channel":"x","arg":null}})", "panel" },
        MessageCase { "without_args", R"({"command":"bubble"})", "bubble" },
        MessageCase { "at_the_bound", message_with_arg_depth(256), "panel" },
        MessageCase { "past_the_bound", message_with_arg_depth(257), refused(too_deep_text) },
        MessageCase { "far_past_the_bound", message_with_arg_depth(20000), refused(too_deep_text) },
        MessageCase { "deep_command", R"({"command":)" + nested(20000) + "}", refused(too_deep_text) },
        MessageCase { "not_json", "{command", refused(unreadable_call_text) },
        MessageCase { "empty", "", refused(unreadable_call_text) },
        MessageCase { "no_command", R"({"args":{}})", refused(unreadable_call_text) },
        MessageCase { "command_not_text", R"({"command":1})", refused(unreadable_call_text) },
        MessageCase { "a_list", R"(["panel"])", refused(unreadable_call_text) }),
    [](auto const& info) { return info.param.name; });

struct DepthCase {
    std::string name;
    std::string text;
    std::optional<std::size_t> depth; // none when refused
};

class BoundedJson : public ::testing::TestWithParam<DepthCase> { };

TEST_P(BoundedJson, TakesValuesUpToTheBoundAndNoDeeper)
{
    auto value = parse_bounded_json(GetParam().text);
    // A row without a depth expects a refusal for depth, not for bad syntax, so new rows without
    // one must hold well-formed JSON.
    if (!GetParam().depth) {
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error(), too_deep_text);
        return;
    }
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(json_depth(*value), GetParam().depth);
}

// In objects the three nested objects make levels 1 to 3, the list is the fourth and the object
// holding d the fifth. The last row closes a shallow list before going deep, so depth has to be
// followed past the first branch: 2 + 300 levels.
INSTANTIATE_TEST_SUITE_P(Depths, BoundedJson,
    ::testing::Values(DepthCase { "scalar", "7", 0 }, DepthCase { "one", "[]", 1 },
        DepthCase { "objects", R"({"a":{"b":{"c":[1,{"d":2}]}}})", 5 },
        DepthCase { "bound", nested(256), 256 },
        DepthCase { "bound_objects",
            [] {
                // 255 opened objects around an innermost empty one make 256 levels, the same bound
                // as for lists.
                std::string text;
                for (int i = 0; i < 255; ++i)
                    text += R"({"a":)";
                return text + "{}" + std::string(255, '}');
            }(),
            256 },
        DepthCase { "past", nested(257), std::nullopt },
        DepthCase { "far_past", nested(100000), std::nullopt },
        DepthCase { "deep_after_a_shallow_one", "[[1],{\"a\":" + nested(300) + "}]", std::nullopt }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo::shell
