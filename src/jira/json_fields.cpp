/*
 * Reads JSON of unknown shape without throwing on a wrong type: a mismatch gives null, nothing or
 * a bounded number, which callers treat as a missing value.
 */
#include "jira/json_fields.hpp"

#include "shell/bounded_json.hpp"

#include <cmath>
#include <limits>

namespace zelvo {

nlohmann::json outside_json(std::string_view body)
{
    auto parsed = shell::parse_bounded_json(body);
    return parsed ? std::move(*parsed) : nlohmann::json(nullptr);
}

// A member of another type is passed over, not taken as the end: with "key" 5 and "issueKey"
// "ABC-1", asking for both gives "ABC-1".
std::optional<std::string> first_string_field(
    std::initializer_list<char const*> names, nlohmann::json const& value)
{
    if (!value.is_object())
        return std::nullopt;
    for (auto const* name : names) {
        auto found = value.find(name);
        if (found != value.end() && found->is_string())
            return found->get<std::string>();
    }
    return std::nullopt;
}

std::optional<int64_t> cut_json_number(nlohmann::json const& value)
{
    constexpr auto largest = std::numeric_limits<int64_t>::max();
    constexpr auto smallest = std::numeric_limits<int64_t>::min();
    // Tested first because is_number_integer also holds for unsigned values, and one above the
    // signed maximum would wrap.
    if (value.is_number_unsigned())
        return value.get<uint64_t>() > uint64_t(largest) ? largest : value.get<int64_t>();
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (!value.is_number_float())
        return std::nullopt;
    double const number = value.get<double>();
    if (std::isnan(number))
        return 0;
    // Converting a double outside the integer range is undefined, so the limits are applied before
    // the cast. 1e19 gives the maximum, while 2.9 gives 2 and -2.9 gives -2.
    if (number >= 9.2233720368547758e18)
        return largest;
    if (number <= -9.2233720368547758e18)
        return smallest;
    return static_cast<int64_t>(number);
}

} // namespace zelvo
