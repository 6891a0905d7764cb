#pragma once

// Undoing the percent-encoding of URLs and of HTML forms.

#include <string>
#include <string_view>

namespace zelvo {

// Every "%" followed by two hexadecimal digits becomes the byte they write; everything else,
// a "%" without its two digits too, stays as it is. The result is bytes, not always UTF-8.
std::string percent_decoded(std::string_view text);

// application/x-www-form-urlencoded: "+" becomes a space, then percent_decoded, then the
// bytes are read as UTF-8 with U+FFFD for every ill-formed sequence.
std::string form_decoded(std::string_view text);

} // namespace zelvo
