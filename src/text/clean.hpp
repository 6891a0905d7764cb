#pragma once

// The cleaners every text from outside passes through before it is stored,
// compared or shown. Limits count Unicode scalar values. Invalid UTF-8 in the
// input reads as U+FFFD; the results are always valid UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// One line: NFKC, controls to blanks, format characters removed, white space
// folded and trimmed, then cut to `limit` characters.
std::string clean_line(std::string_view text, std::size_t limit);

// Several lines: NFKC, line ends made LF, other controls to blanks, format
// characters removed, trailing blanks of lines dropped, at most one empty line
// in a row, trimmed, then cut to `limit` characters.
std::string clean_text(std::string_view text, std::size_t limit);

// The key under which two titles count as the same text.
std::string comparable_text(std::string_view text);

} // namespace zelvo
