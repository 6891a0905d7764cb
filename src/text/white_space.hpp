#pragma once

// White space as Unicode defines it (the White_Space property), for texts
// whose runs of blanks fold to one space.

#include <string>
#include <string_view>

namespace zelvo {

bool is_white_space(char32_t c);

// Every run of white space as one space, none at either end. Ill-formed UTF-8
// reads as U+FFFD, so the result is always valid.
std::string fold_white_space(std::string_view text);

} // namespace zelvo
