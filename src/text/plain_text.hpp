#pragma once

// Small code-point level helpers for texts that need no full cleaning.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo {

// The first `count` characters (Unicode scalar values) of `text`; ill-formed
// UTF-8 reads as U+FFFD, so the result is always valid.
std::string first_characters(std::string_view text, std::size_t count);

// `text` without the White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);

} // namespace zelvo
