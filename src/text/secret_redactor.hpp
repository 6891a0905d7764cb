#pragma once

// Hides passwords, one-time codes, keys and tokens in mail and chat texts
// before they are stored as task text or handed to the Claude Code tool. Each
// secret-looking part becomes "[hidden]"; the words around it stay.

#include <string>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view secret_marker = "[hidden]";
inline constexpr std::size_t redactor_input_limit = 20000;

// The first 20000 characters of `text` with every secret replaced; always
// valid UTF-8. Where the expression engine cannot finish a step, the text from
// there on is replaced too, since it was not checked.
std::string redact_secrets(std::string_view text);

} // namespace zelvo
