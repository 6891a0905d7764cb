/*
 * Decodes, checks and writes UTF-8 with ICU's macros. valid_utf8 runs the check first and copies
 * good input as it is; otherwise it decodes with next_code_point and re-encodes with append_utf8,
 * so the ill-formed parts come out as U+FFFD.
 */
#include "text/utf8.hpp"

#include <climits>
#include <cstdint>
#include <cstring>
#include <unicode/utf8.h>

namespace zelvo {

char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    // ICU's reader substitutes one U+FFFD per maximal subpart.
    UChar32 c;
    U8_NEXT_OR_FFFD(text.data(), pos, text.size(), c);
    return static_cast<char32_t>(c);
}

bool is_valid_utf8(std::string_view text)
{
    // Most stored text is ASCII, passed over eight bytes at a time; only the
    // rest needs decoding.
    std::size_t start = 0;
    for (; start + 8 <= text.size(); start += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + start, sizeof word);
        // A non-ASCII byte has its top bit set, so one mask tests all eight; the byte loop below
        // then finds the exact place.
        if (word & 0x8080808080808080u)
            break;
    }
    while (start < text.size() && static_cast<unsigned char>(text[start]) < 0x80)
        ++start;
    if (start == text.size())
        return true;
    // The index below is an int32_t, so a longer text is refused unless it was all ASCII.
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    auto const length = static_cast<int32_t>(text.size());
    for (auto i = static_cast<int32_t>(start); i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string valid_utf8(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();)
        append_utf8(out, next_code_point(bytes, pos));
    return out;
}

void append_utf8(std::string& out, char32_t c)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = replacement_character;
    char bytes[U8_MAX_LENGTH];
    std::size_t length = 0;
    // This macro does not check its value, so the replacement above has to come first.
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
    out.append(bytes, length);
}

} // namespace zelvo
