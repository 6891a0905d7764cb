#pragma once

// The two ways the cleaners of text.hpp work, reachable on their own so that
// tests can hold the fast one against the general one, and the test that
// spares loading stored text a copy.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::detail {

// Any text: NFKC through ICU, one character at a time.
std::string clean_line_general(std::string_view text, std::size_t limit);
std::string clean_text_general(std::string_view text, std::size_t limit);

// ASCII text, which NFKC leaves as it is, byte by byte; absent when the text
// holds a byte outside ASCII that the general path would have had to read.
std::optional<std::string> clean_ascii_line(std::string_view text, std::size_t limit);
std::optional<std::string> clean_ascii_text(std::string_view text, std::size_t limit);

// Whether the cleaner gives `text` back as it is, found without building a
// new text. Stored text mostly went through the cleaner before.
bool is_clean_line(std::string_view text, std::size_t limit);
bool is_clean_text(std::string_view text, std::size_t limit);

} // namespace zelvo::detail
