#pragma once

// The new part of a mail body: quoted history, signature and disclaimers cut
// off, spacing tidied, cut to a number of characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo {

inline constexpr std::size_t cleaner_input_limit = 20000;

// At most `limit` characters, or the first `limit` characters right-trimmed
// followed by " ..." when the cleaned body is longer. Valid UTF-8.
std::string clean_mail_body(std::string_view body, std::size_t limit);

} // namespace zelvo
