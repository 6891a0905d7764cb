#pragma once

// The one parser of links from outside: the WHATWG URL standard's reading of an
// absolute https URL, so that what we store and open is what a browser would.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The link in its normalised form when `text` is an absolute https URL without
// user name or password; absent otherwise.
std::optional<std::string> parse_https_url(std::string_view text);

} // namespace zelvo
