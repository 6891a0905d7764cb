/*
 * Makes any bytes valid UTF-8 and lower-cases ASCII, each into a new string.
 */
#include "mailread/mail_text.hpp"

#include "text/utf8.hpp"

namespace zelvo::mailread {

std::string valid_utf8(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t c) {
        append_utf8(out, c);
        return true;
    });
    return out;
}

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    // Compares letter ranges instead of calling tolower, so the locale has no say and UTF-8 bytes
    // stay whole.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

} // namespace zelvo::mailread
