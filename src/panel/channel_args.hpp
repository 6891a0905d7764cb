#pragma once

// The readers every panel channel takes its argument with. None fails: an
// argument of the wrong shape reads as the empty text or as none, and the
// handler then refuses in its own words or ignores the value.

#include "store/history.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The argument itself when it is a JSON string, else "".
std::string json_to_string(nlohmann::json const& arg);

// The member `name` of an object argument when it is a string, else "".
std::string arg_text_or_empty(nlohmann::json const& arg, std::string_view name);

// The same member, or none.
std::optional<std::string> arg_string_field(nlohmann::json const& arg, std::string_view name);

// {"at": a finite number, "id": a string}: `at` truncated toward zero to whole
// milliseconds within the signed 64-bit range, `id` cut to 100 characters
// (ill-formed UTF-8 read as U+FFFD).
// Any other shape is the first page: none.
std::optional<ListCursor> parse_list_cursor(nlohmann::json const& arg);

// A fetched item that carries only these four keys, for the ingest.
nlohmann::json new_item_json(std::string title, std::string group, std::string source, std::string source_id);

} // namespace zelvo
