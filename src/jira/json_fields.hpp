#pragma once

// Reading the members of the JSON that Atlassian sends, whatever its shape.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Outside JSON read with a bound on its nesting; null when it is not JSON.
nlohmann::json outside_json(std::string_view body);

// The first of the members, in order, whose value is text; none also when the value is no object.
std::optional<std::string> first_string_field(
    std::initializer_list<char const*> names, nlohmann::json const& value);

// A JSON number as a 64-bit integer: fractions cut, held at the limits, NaN 0;
// none for anything else.
std::optional<int64_t> cut_json_number(nlohmann::json const& value);

} // namespace zelvo
