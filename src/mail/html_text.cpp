/*
 * Turns a cell's gathered text into lines in two passes: character references are replaced first,
 * then the result is cut at line feeds and each piece folded. Decoding comes first so that spaces
 * made from references fold with the ones around them. A reference with an unknown name stays as
 * written, while an unusable number becomes a space.
 */
#include "mail/html_text.hpp"

#include "text/regex.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace zelvo {

namespace {

// The semicolon is required, so "&amp" without one stays as written. The digit limits keep numbers
// at or below 0xFFFFFF or 9999999, which fit the 32-bit value they are read into.
Regex const& reference_expression()
{
    static Regex const expression(R"((?i)&(#x[0-9a-f]{1,6}|#\d{1,7}|[a-z]{2,8});)");
    return expression;
}

// Names must be lower case and 2 to 8 letters long: the lookup lowers what it is given, and the
// expression matches no other length.
constexpr std::array<std::pair<std::string_view, char32_t>, 31> named_references = { {
    { "lt", U'<' },
    { "gt", U'>' },
    { "amp", U'&' },
    { "quot", U'"' },
    { "apos", U'\'' },
    // A plain space, so that it folds with the white space around it.
    { "nbsp", U' ' },
    { "reg", 0xAE },
    { "deg", 0xB0 },
    { "copy", 0xA9 },
    { "bull", 0x2022 },
    { "euro", 0x20AC },
    { "rarr", 0x2192 },
    { "larr", 0x2190 },
    { "ndash", 0x2013 },
    { "mdash", 0x2014 },
    { "lsquo", 0x2018 },
    { "rsquo", 0x2019 },
    { "ldquo", 0x201C },
    { "rdquo", 0x201D },
    { "laquo", 0xAB },
    { "raquo", 0xBB },
    { "trade", 0x2122 },
    { "times", 0xD7 },
    { "ecirc", 0xEA },
    { "ocirc", 0xF4 },
    { "middot", 0xB7 },
    { "hellip", 0x2026 },
    { "eacute", 0xE9 },
    { "egrave", 0xE8 },
    { "agrave", 0xE0 },
    { "ccedil", 0xE7 },
} };

// A numeric reference's character; a space for a number outside the
// characters (control range, surrogates, beyond U+10FFFF) or digits that are
// not ASCII.
char32_t numeric_reference(std::string_view digits, int base)
{
    uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc {} || end != digits.data() + digits.size())
        return U' ';
    // "&#10;" becomes a space here, so a numeric reference cannot split a line.
    if (value < 32 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return U' ';
    return value;
}

std::optional<std::string> decode_reference(std::string_view whole, std::string_view body)
{
    std::string out;
    if (body.starts_with('#')) {
        // "#xE9" drops two characters and reads E9 in base 16, "#233" drops one and reads base 10;
        // both give 233.
        bool const hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        append_utf8(out, numeric_reference(body.substr(hex ? 2 : 1), hex ? 16 : 10));
        return out;
    }
    std::string lowered(body);
    for (char& c : lowered)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    auto known = std::ranges::find(
        named_references, std::string_view(lowered), &std::pair<std::string_view, char32_t>::first);
    if (known == named_references.end())
        return std::string(whole);
    append_utf8(out, known->second);
    return out;
}

} // namespace

std::vector<std::string> html_to_text(std::string_view text)
{
    // References the engine could not finish reading stay as written.
    std::string const decoded = rest_as_written(
        reference_expression().replace_all(
            text, [](RegexMatch const& match) { return decode_reference(match.whole(), match.group(1)); }),
        text);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound includes the size itself, where substr still gives an empty piece. Text "a\nb" has
    // size 3: the pieces start at 0 and 2, then start becomes 4 and the loop ends. Empty text
    // makes one empty piece, which is dropped, so the list is empty.
    while (start <= decoded.size()) {
        std::size_t end = decoded.find('\n', start);
        if (end == std::string::npos)
            end = decoded.size();
        std::string line = fold_white_space(std::string_view(decoded).substr(start, end - start));
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace zelvo
