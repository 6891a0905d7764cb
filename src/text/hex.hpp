#pragma once

// ASCII hexadecimal digits, as percent-encoding, URLs and stored ids write them.

namespace zelvo {

// The value of a hexadecimal digit of either case, 0 to 15; -1 for any other character.
constexpr int hex_digit_value(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A') + 10;
    return -1;
}

constexpr bool is_hex_digit(char32_t c)
{
    return hex_digit_value(c) >= 0;
}

} // namespace zelvo
