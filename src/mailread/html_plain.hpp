#pragma once

// What a mail client shows as the plain text of an HTML-only mail, and the
// links an HTML or plain body holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::mailread {

// Tags dropped, with what script, style, head and title elements hold and
// comments; block tags as line breaks, cells as blanks; character references
// decoded. Blanks folded in each line, at most one empty line in a row.
// Always valid UTF-8.
std::string html_plain_text(std::string_view html);

// The http and https links of an HTML body (its href values) and then of a
// plain body, each once, in order, at most `most` of them. Valid UTF-8.
std::vector<std::string> mail_links(std::string_view html, std::string_view plain, std::size_t most);

} // namespace zelvo::mailread
