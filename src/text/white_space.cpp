#include "text/white_space.hpp"

#include "text/utf8.hpp"

#include <unicode/uchar.h>

namespace zelvo {

bool is_white_space(char32_t c)
{
    // ASCII first: the property look-up is the cost of folding a long text.
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string fold_white_space(std::string_view text)
{
    std::string out;
    bool pending_space = false;
    for_each_code_point(text, [&](char32_t c) {
        if (is_white_space(c)) {
            pending_space = !out.empty();
            return true;
        }
        if (pending_space)
            out += ' ';
        pending_space = false;
        append_utf8(out, c);
        return true;
    });
    return out;
}

} // namespace zelvo
