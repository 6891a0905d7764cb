#pragma once

// JSON from outside the program (a page's call, a headless request) read with
// a bound on its nesting. The JSON library copies and writes values by
// recursion, one stack frame per level, so a value nested some ten thousand
// levels deep would end the process; no call the pages make comes near the bound.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvo::shell {

inline constexpr std::size_t json_depth_limit = 256;

inline constexpr std::string_view not_json_text = "The text is not valid JSON";
inline constexpr std::string_view too_deep_text = "The value is nested more than 256 levels deep";

// The value, or why it was refused: not JSON, or nested deeper than the limit
// (a top-level array or object is one level).
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text);

// How deeply a value is nested, counted without recursion.
std::size_t json_depth(nlohmann::json const& value);

} // namespace zelvo::shell
