/*
 * Checks, shortens and trims UTF-8 text one code point at a time with ICU's macros, which move the
 * index along and give a negative value for an ill-formed sequence. The check fails on such a
 * sequence, the shortening replaces it, and the trimming stops at it.
 */
#include "store/plain_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zelvo {

namespace {

int32_t length_of(std::string_view text)
{
    return static_cast<int32_t>(text.size());
}

} // namespace

bool is_valid_utf8(std::string_view text)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    int32_t length = length_of(text);
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string first_characters(std::string_view text, std::size_t count)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    int32_t length = length_of(text);
    std::string out;
    for (int32_t i = 0; i < length && count > 0; --count) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // The replacement is U+FFFD, and it uses up one of the count like any other character.
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

std::string_view trim_white_space(std::string_view text)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    int32_t length = length_of(text);
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // Bounded by begin, so the backward walk stays out of what was trimmed in front; a text of
        // white space only gives an empty view.
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

} // namespace zelvo
