/*
 * Cuts and trims UTF-8 text by walking it one code point at a time, so no character is split.
 */
#include "text/plain_text.hpp"

#include "text/utf8.hpp"

#include <unicode/uchar.h>

namespace zelvo {

std::string first_characters(std::string_view text, std::size_t count)
{
    std::string out;
    for (std::size_t pos = 0; pos < text.size() && count > 0; --count)
        append_utf8(out, next_code_point(text, pos));
    return out;
}

std::string_view trim_white_space(std::string_view text)
{
    // The bounds start crossed, so text that is empty or all white space gives an empty view. For
    // " a b " they finish at 1 and 4.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        if (u_isUWhiteSpace(static_cast<UChar32>(next_code_point(text, pos))))
            continue;
        if (begin == text.size())
            begin = start;
        end = pos;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view {};
}

} // namespace zelvo
