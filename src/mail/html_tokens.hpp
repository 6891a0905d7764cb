#pragma once

// A flat reading of HTML mail bodies: text runs and tags, without a document
// tree. Comments, declarations, processing instructions and the content of
// head, style, title, script and xml elements give no token. Broken HTML never
// fails: where a comment, tag or skipped element is left open, the list ends.

#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

struct HtmlToken {
    enum class Kind { text, tag };
    Kind kind = Kind::text;
    // Text: the run exactly as in the input, never empty. Tag: empty.
    std::string_view text;
    // Tag: the name in ASCII lower case.
    std::string name;
    // Tag: everything after the name up to the closing ">", unchanged.
    std::string_view attributes;
    // Tag: whether a "/" stands between "<" and the name.
    bool closing = false;
};

// The tokens refer into `html`, which must outlive them.
std::vector<HtmlToken> tokenize_html(std::string_view html);

} // namespace zelvo
