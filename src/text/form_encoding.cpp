/*
 * Builds a form body by running each name and value through form_encoded before joining them, so
 * that a "&" or "=" inside the data becomes "%26" or "%3D" and cannot pass for a separator.
 */
#include "text/form_encoding.hpp"

namespace zelvo {

namespace {

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
        || c == '.' || c == '_';
}

} // namespace

std::string form_encoded(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char b : text) {
        // Where char is signed, a byte such as 0xC3 is negative, and the shift below would index
        // outside `digits`.
        auto const c = static_cast<unsigned char>(b);
        if (c == ' ') {
            out += '+';
        } else if (unreserved(c)) {
            out += b;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

std::string form_body(FormPairs const& pairs)
{
    std::string body;
    for (auto const& [name, value] : pairs) {
        if (!body.empty())
            body += '&';
        body += form_encoded(name);
        body += '=';
        body += form_encoded(value);
    }
    return body;
}

} // namespace zelvo
