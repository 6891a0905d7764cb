#pragma once

// Members of the JSON the reader is given (the tool's answers, stored items), read
// whatever their shape.

#include <nlohmann/json.hpp>
#include <string>

namespace zelvo {

// The member's text; empty when it is missing or not text.
inline std::string text_of(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Whether the member is JSON true; anything else is false.
inline bool is_true(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

} // namespace zelvo
