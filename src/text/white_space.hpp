#pragma once

// White space as Unicode defines it (the White_Space property), for texts
// whose runs of blanks fold to one space.

#include <string>
#include <string_view>

namespace zelvo {

bool is_white_space(char32_t c);

// The same characters as the inside of a regular-expression class: ranges
// such as "\x{9}-\x{d}", without brackets; with `complement`, every other
// scalar value. The expressions' \s and \S are made of it (text/regex.hpp).
std::string_view white_space_class(bool complement);

// Every run of white space as one space, none at either end. Ill-formed UTF-8
// reads as U+FFFD, so the result is always valid.
std::string fold_white_space(std::string_view text);

} // namespace zelvo
