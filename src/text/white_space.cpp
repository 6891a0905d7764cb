/*
 * Tells which characters are white space, in two forms: a test for one character and the text of a
 * regular-expression class. The class text is built from the ranges of ICU's set, its complement
 * from the gaps between them. fold_white_space uses the test to collapse runs of blanks while it
 * re-encodes the text.
 */
#include "text/white_space.hpp"

#include "text/utf8.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <utility>
#include <vector>

namespace zelvo {

namespace {

using Range = std::pair<char32_t, char32_t>;

// ICU's White_Space set, the data behind u_isUWhiteSpace.
std::vector<Range> white_space_ranges()
{
    UErrorCode status = U_ZERO_ERROR;
    USet const* set = u_getBinaryPropertySet(UCHAR_WHITE_SPACE, &status);
    std::vector<Range> ranges;
    for (int32_t i = 0; U_SUCCESS(status) && i < uset_getRangeCount(set); ++i) {
        UChar32 first = 0;
        UChar32 last = 0;
        // Zero means the item is a range; a string item would answer its length instead.
        if (uset_getItem(set, i, &first, &last, nullptr, 0, &status) == 0 && U_SUCCESS(status))
            ranges.emplace_back(static_cast<char32_t>(first), static_cast<char32_t>(last));
    }
    return ranges;
}

// Scalar values only: UTF mode refuses surrogates in a class, and a valid
// subject holds none.
std::vector<Range> complement_of(std::vector<Range> const& ranges)
{
    std::vector<Range> gaps;
    char32_t next = 0;
    auto add = [&gaps](char32_t first, char32_t last) {
        // A gap across the surrogates is cut in two: 3001-10ffff becomes 3001-d7ff and e000-10ffff
        // (hexadecimal).
        if (first <= 0xD7FF && last >= 0xD800) {
            if (first < 0xD800)
                gaps.emplace_back(first, 0xD7FF);
            if (last > 0xDFFF)
                gaps.emplace_back(0xE000, last);
            return;
        }
        gaps.emplace_back(first, last);
    };
    // Relies on ascending ranges that do not overlap, as ICU lists them. If they begin with 9-d
    // and 20, the first gaps are 0-8 and e-1f (hexadecimal).
    for (auto const& [first, last] : ranges) {
        if (first > next)
            add(next, first - 1);
        next = last + 1;
    }
    if (next <= 0x10FFFF)
        add(next, 0x10FFFF);
    return gaps;
}

std::string class_text(std::vector<Range> const& ranges)
{
    std::string out;
    for (auto const& [first, last] : ranges) {
        out += fmt::format("\\x{{{:x}}}", static_cast<uint32_t>(first));
        if (last != first)
            out += fmt::format("-\\x{{{:x}}}", static_cast<uint32_t>(last));
    }
    return out;
}

} // namespace

bool is_white_space(char32_t c)
{
    // ASCII first: the property look-up is the cost of folding a long text.
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view white_space_class(bool complement)
{
    // Both texts are built once, on the first call; the returned views point into these statics
    // and so stay valid after it.
    static std::string const members = class_text(white_space_ranges());
    static std::string const others = class_text(complement_of(white_space_ranges()));
    return complement ? others : members;
}

std::string fold_white_space(std::string_view text)
{
    std::string out;
    bool pending_space = false;
    for_each_code_point(text, [&](char32_t c) {
        if (is_white_space(c)) {
            // Blanks before the first character find `out` empty and owe no space. A run at the
            // end sets the flag, but no character follows to write it.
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
