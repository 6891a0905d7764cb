#pragma once

// The one place that splits our own canonical URLs ("zelvo://localhost/page")
// into their parts, without normalising them. Links from outside go through
// parse_https_url instead.

#include <optional>
#include <string_view>

namespace zelvo {

struct UrlParts {
    std::string_view scheme; // as written
    std::string_view host; // without user name and port
    std::string_view path; // "" when none; without query and fragment
};

// The parts of "scheme://[user@]host[:port][/path][?query][#fragment]"; absent
// for anything else, and for text with blanks or control characters, which a
// web view never hands over.
std::optional<UrlParts> split_url(std::string_view url);

} // namespace zelvo
