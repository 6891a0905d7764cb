#pragma once

// What the bird's and the bubble's pages send, read leniently: a value of the
// wrong shape reads as its empty value and never fails the call.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zelvo {

// `avatar:pointer`: only the JSON true says the pointer is on the bird.
bool pointer_on_bird(nlohmann::json const& arg);

// `avatar:drag`: the phase text, or empty.
std::string drag_phase(nlohmann::json const& arg);

// The token of a bubble page's answer: only a non-negative JSON integer.
std::optional<uint64_t> answer_token(nlohmann::json const& arg);

// `bubble:measured`: the height the line needs, logical pixels; 64 when not a number.
double measured_height(nlohmann::json const& arg);

// `bubble:revealing`: how long the bubble stays after the reveal starts: the
// reveal (0 to 120000 ms, 0 when not a number) and 3000 ms more, at least 6500.
int64_t bubble_hide_delay_ms(nlohmann::json const& arg);

} // namespace zelvo
