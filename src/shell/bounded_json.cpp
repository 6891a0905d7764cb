/*
 * Reads JSON with the nesting limit enforced during the parse, and measures finished values with a
 * stack of its own instead of recursion.
 */
#include "shell/bounded_json.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace zelvo::shell {

static_assert(too_deep_text.find("256") != std::string_view::npos && json_depth_limit == 256);

std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text)
{
    using nlohmann::json;
    bool too_deep = false;
    // The parser itself keeps its levels on the heap; a level past the limit is
    // dropped before it is built, so nothing deeper ever reaches a copy.
    json::parser_callback_t const bound = [&too_deep](int depth, json::parse_event_t event, json&) {
        bool const opens
            = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        // The parser passes depth 0 for the top-level opening, so the 256th level arrives as 255
        // and is kept, while the 257th arrives as 256 and is dropped.
        if (opens && static_cast<std::size_t>(depth) >= json_depth_limit) {
            too_deep = true;
            return false;
        }
        return true;
    };
    json value = json::parse(text, bound, false);
    // This comes first because a dropped inner value merely goes missing from its parent, and the
    // result could still look valid.
    if (too_deep)
        return std::unexpected(std::string(too_deep_text));
    if (value.is_discarded())
        return std::unexpected(std::string(not_json_text));
    return value;
}

// A scalar counts 0 and an empty array 1. For [[1],2] the outer array gives 1 and the inner one 2,
// so the result is 2.
std::size_t json_depth(nlohmann::json const& value)
{
    std::size_t deepest = 0;
    std::vector<std::pair<nlohmann::json const*, std::size_t>> pending { { &value, 0 } };
    while (!pending.empty()) {
        auto [next, depth] = pending.back();
        pending.pop_back();
        if (!next->is_structured())
            continue;
        deepest = std::max(deepest, depth + 1);
        for (auto const& child : *next)
            pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

} // namespace zelvo::shell
