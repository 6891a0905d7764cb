#pragma once

// Small text helpers of the mail reader, whose input is whatever bytes a mail holds.

#include <string>
#include <string_view>

namespace zelvo::mailread {

// `text` as it is when it is valid UTF-8, else with each ill-formed sequence read as U+FFFD.
std::string valid_utf8(std::string_view text);

// ASCII letters in lower case, every other byte kept: for header words and domains.
std::string ascii_lower(std::string_view text);

} // namespace zelvo::mailread
