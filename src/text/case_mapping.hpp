#pragma once

// Full Unicode default case mapping of a whole text (a character may map to
// several), as rule values and senders are compared. Invalid UTF-8 reads as
// U+FFFD, so the result is always valid UTF-8.

#include <string>
#include <string_view>

namespace zelvo {

std::string lower_case(std::string_view text);
std::string upper_case(std::string_view text);

} // namespace zelvo
