#pragma once

// The application's main windows and which page calls each may make.

#include "shell/access.hpp"

#include <string_view>

namespace zelvo {

inline constexpr std::string_view avatar_label = "avatar";
inline constexpr std::string_view bubble_label = "bubble";
inline constexpr std::string_view panel_label = "panel";

// Zelvo's list: `avatar`, `bubble` and `panel` each call their own command and
// may listen and stop listening; no other window (not `movements`) calls
// anything, and no page may emit.
shell::AccessList zelvo_access_list();

} // namespace zelvo
