/*
 * Decodes, checks and encodes UTF-8. `next_code_point` never fails but gives the replacement
 * character for malformed bytes, `is_valid_utf8` only says whether the whole text is well formed,
 * and `append_utf8` replaces values that cannot be encoded.
 */
#include "store/utf8.hpp"

#include <climits>
#include <cstdint>
#include <cstring>
#include <unicode/utf8.h>

namespace zelvo {

// `pos` must be below the text's size. At least one byte is consumed on each call, so a loop over
// malformed text still ends.
char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    auto const lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;

    // The bounds of the first continuation byte exclude overlong forms,
    // surrogates and values above U+10FFFF.
    int needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        return replacement_character;
    }

    for (; needed > 0; --needed) {
        // A sequence cut off by the end of the text gives one replacement character for all its
        // bytes read so far.
        if (pos >= text.size())
            return replacement_character;
        auto const byte = static_cast<unsigned char>(text[pos]);
        if (byte < lower || byte > upper)
            return replacement_character; // the offending byte starts the next read
        // The narrower bounds hold for the first continuation byte only.
        lower = 0x80;
        upper = 0xBF;
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte & 0x3F);
        ++pos;
    }
    return value;
}

bool is_valid_utf8(std::string_view text)
{
    // Most stored text is ASCII, passed over eight bytes at a time; only the
    // rest needs decoding.
    std::size_t start = 0;
    for (; start + 8 <= text.size(); start += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + start, sizeof word);
        // A set top bit in one of the eight bytes means non-ASCII; the loop below then finds which
        // byte it is.
        if (word & 0x8080808080808080u)
            break;
    }
    while (start < text.size() && static_cast<unsigned char>(text[start]) < 0x80)
        ++start;
    if (start == text.size())
        return true;
    // `U8_NEXT` is given 32-bit indexes here, so longer text is refused, unless it was all ASCII
    // and has already returned.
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

void append_utf8(std::string& out, char32_t c)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = replacement_character;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xC0 | 0x03 and 0x80 | 0x29, the bytes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace zelvo
