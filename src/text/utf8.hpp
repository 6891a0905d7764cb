#pragma once

// Reading and writing UTF-8 one scalar value at a time, for the text cleaners
// and the link parser. Ill-formed input never stops a reader: it reads as
// U+FFFD, so whatever is written back is valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo {

inline constexpr char32_t replacement_character = 0xFFFD;

// The scalar value that starts at `pos` (which must be inside `text`), moving
// `pos` past it. An ill-formed sequence reads as one U+FFFD per maximal
// subpart, the practice the Unicode standard recommends.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Whether `text` is well-formed UTF-8 throughout (no overlong forms, surrogates
// or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The bytes read as UTF-8, each ill-formed sequence replaced as next_code_point reads it:
// always valid UTF-8, and `bytes` itself when it already was.
std::string valid_utf8(std::string_view bytes);

// Appends `c`; a surrogate or a value above U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Calls `each` with every scalar value of `text` until it answers false, and
// answers whether it reached the end.
template<typename Each> bool for_each_code_point(std::string_view text, Each&& each)
{
    for (std::size_t pos = 0; pos < text.size();) {
        if (!each(next_code_point(text, pos)))
            return false;
    }
    return true;
}

} // namespace zelvo
