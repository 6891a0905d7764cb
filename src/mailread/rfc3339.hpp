#pragma once

// Times as the mail sources exchange them: RFC 3339 texts on one side, whole
// Unix milliseconds on the other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::mailread {

// "2024-03-07T10:05:00.000Z": UTC, milliseconds, the letters T and Z. Years
// 0 to 9999 only; the empty text outside them.
std::string rfc3339_utc(int64_t unix_ms);

// "YYYY-MM-DDTHH:MM:SS", an optional fraction (milliseconds kept, further
// digits dropped), then "Z" or an offset "+HH:MM"/"-HH:MM". A lower-case t or z
// and a blank for the T are taken too. Nothing else is: no missing seconds,
// no leap second, no trailing text.
std::optional<int64_t> parse_rfc3339(std::string_view text);

} // namespace zelvo::mailread
