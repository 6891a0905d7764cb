/*
 * Decodes percent-encoded text in one left-to-right pass shared by both entry points, which differ
 * in how they copy unescaped characters and in whether the result is made valid UTF-8.
 */
#include "text/percent_decoding.hpp"

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace zelvo {

namespace {

int digit_at(std::string_view text, std::size_t i)
{
    return i < text.size() ? hex_digit_value(static_cast<unsigned char>(text[i])) : -1;
}

template<typename Other> std::string decode(std::string_view text, Other&& other)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int const high = text[i] == '%' ? digit_at(text, i + 1) : -1;
        int const low = high >= 0 ? digit_at(text, i + 2) : -1;
        if (low >= 0) {
            bytes.push_back(static_cast<char>(high * 16 + low));
            // Decoded bytes are not read again: "%2541" gives "%41".
            i += 2;
        } else {
            // Sees only characters outside an escape, so in a form "%2B" gives a plus while "+"
            // becomes a space.
            bytes.push_back(other(text[i]));
        }
    }
    return bytes;
}

} // namespace

std::string percent_decoded(std::string_view text)
{
    return decode(text, [](char c) { return c; });
}

std::string form_decoded(std::string_view text)
{
    return valid_utf8(decode(text, [](char c) { return c == '+' ? ' ' : c; }));
}

} // namespace zelvo
