/*
 * Turns the pages' JSON into plain values, checking the type before each read because
 * nlohmann::json's get throws on a mismatch. number_member serves both numeric answers, which add
 * their own defaults and limits.
 */
#include "bird/page_answers.hpp"

#include <algorithm>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr double default_height = 64;
constexpr double longest_reveal_ms = 120000;
constexpr int64_t shown_after_reveal_ms = 3000;
constexpr int64_t shortest_show_ms = 6500;

std::optional<double> number_member(json const& arg, char const* key)
{
    if (!arg.is_object())
        return std::nullopt;
    auto found = arg.find(key);
    if (found == arg.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

} // namespace

bool pointer_on_bird(json const& arg)
{
    return arg.is_boolean() && arg.get<bool>();
}

std::string drag_phase(json const& arg)
{
    return arg.is_string() ? arg.get<std::string>() : std::string();
}

std::optional<uint64_t> answer_token(json const& arg)
{
    if (!arg.is_object())
        return std::nullopt;
    auto token = arg.find("token");
    if (token == arg.end())
        return std::nullopt;
    if (token->is_number_unsigned())
        return token->get<uint64_t>();
    // Covers a non-negative integer stored as signed. A negative number, or a float such as 7.0,
    // gives no token.
    if (token->is_number_integer() && token->get<int64_t>() >= 0)
        return static_cast<uint64_t>(token->get<int64_t>());
    return std::nullopt;
}

double measured_height(json const& arg)
{
    return number_member(arg, "height").value_or(default_height);
}

int64_t bubble_hide_delay_ms(json const& arg)
{
    // Clamped as a double, so the cast below stays in range. 2000 gives 5000, raised to 6500;
    // 10000 gives 13000; 500000 is cut to 120000 and gives 123000.
    double const ms = std::clamp(number_member(arg, "ms").value_or(0), 0.0, longest_reveal_ms);
    return std::max(static_cast<int64_t>(ms) + shown_after_reveal_ms, shortest_show_ms);
}

} // namespace zelvo
