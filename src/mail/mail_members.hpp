#pragma once

// Members of the mail objects the helper answers, read as the mail sources
// read them: a member that is missing or of another type counts as absent.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The member when it is a text.
std::optional<std::string> text_member(nlohmann::json const& mail, std::string_view key);
// The member when it is a text, else the empty text.
std::string text_or_empty(nlohmann::json const& mail, std::string_view key);
// The member when it is a list, else null.
nlohmann::json const* list_member(nlohmann::json const& mail, std::string_view key);
// An RFC 3339 time member in Unix ms; none when absent or unreadable.
std::optional<int64_t> time_member(nlohmann::json const& mail, std::string_view key);

} // namespace zelvo
