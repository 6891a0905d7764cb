#pragma once

// A flat reading of HTML mail bodies: text runs and tags, without a document
// tree. Comments, declarations, processing instructions and the content of
// head, style, title, script and xml elements give no token. Broken HTML never
// fails: where a comment, tag or skipped element is left open, the list ends.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// Sixteen bytes, so that the list stays a small multiple of its input
// whatever the input's shape: text runs and tags only point into it.
struct HtmlToken {
    enum class Kind : std::uint8_t { text, tag };

    // Text: the run exactly as in the input, never empty; text that stands
    // together in the input is one run. Tag: empty.
    std::string_view text() const
    {
        return kind == Kind::text ? std::string_view(begin, size) : std::string_view {};
    }
    // Tag: the name in ASCII lower case.
    std::string name() const;
    // Tag: everything after the name up to the closing ">", unchanged.
    std::string_view attributes() const
    {
        return kind == Kind::tag ? std::string_view(begin, size) : std::string_view {};
    }

    // The text run, or a tag's attributes, whose name stands just before them.
    char const* begin = nullptr;
    std::uint32_t size = 0;
    Kind kind = Kind::text;
    // Tag: whether a "/" stands between "<" and the name.
    bool closing = false;
    std::uint8_t name_size = 0;
};

// The tokens refer into `html`, which must outlive them. Reads at most the
// first 4 GiB of it; its callers cut HTML at 400000 bytes.
std::vector<HtmlToken> tokenize_html(std::string_view html);

} // namespace zelvo
