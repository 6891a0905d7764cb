#pragma once

// The text gathered for one table cell of an HTML mail, as clean lines.

#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// Character references decoded, split at line feeds, white space folded and
// trimmed, empty lines dropped. Ill-formed UTF-8 reads as U+FFFD, so every
// line is valid UTF-8.
std::vector<std::string> html_to_text(std::string_view text);

} // namespace zelvo
