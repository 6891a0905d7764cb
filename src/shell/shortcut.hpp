#pragma once

// A global keyboard shortcut, such as Ctrl+Alt+K.

#include <expected>
#include <string>
#include <string_view>

namespace zelvo::shell {

struct Shortcut {
    bool control { false };
    bool alt { false };
    bool shift { false };
    bool super { false };
    std::string key; // one key name, upper case for letters: "K"
    bool operator==(Shortcut const&) const = default;
};

enum class ShortcutState { pressed, released };

// "Ctrl+Alt+K": modifiers in the order Ctrl, Alt, Shift, Super, then the key.
std::string shortcut_text(Shortcut const& shortcut);

// Reads the form that shortcut_text writes; modifier names are matched
// without regard to case and a letter key is made upper case.
[[nodiscard]] std::expected<Shortcut, std::string> parse_shortcut(std::string_view text);

} // namespace zelvo::shell
