/*
 * Converts shortcuts between text and a set of flags plus a key. parse_shortcut takes modifiers in
 * any order and case, while shortcut_text writes them in one fixed order: "shift+CTRL+k" parses to
 * control, shift and key K, and is written as "Ctrl+Shift+K".
 */
#include "shell/shortcut.hpp"

#include <algorithm>
#include <cctype>

namespace zelvo::shell {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    // tolower is undefined for most negative values, so each char goes through unsigned char.
    std::ranges::transform(
        out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

std::string shortcut_text(Shortcut const& shortcut)
{
    std::string text;
    if (shortcut.control)
        text += "Ctrl+";
    if (shortcut.alt)
        text += "Alt+";
    if (shortcut.shift)
        text += "Shift+";
    if (shortcut.super)
        text += "Super+";
    return text + shortcut.key;
}

std::expected<Shortcut, std::string> parse_shortcut(std::string_view text)
{
    Shortcut shortcut;
    for (;;) {
        auto plus = text.find('+');
        if (plus == std::string_view::npos)
            break;
        std::string name = lower(text.substr(0, plus));
        bool* flag = name == "ctrl" || name == "control" ? &shortcut.control
            : name == "alt"                              ? &shortcut.alt
            : name == "shift"                            ? &shortcut.shift
            : name == "super"                            ? &shortcut.super
                                                         : nullptr;
        // A modifier given twice is refused as well, so "ctrl+control+a" fails at its second part.
        if (!flag || *flag)
            return std::unexpected("Unknown shortcut modifier: " + std::string(text.substr(0, plus)));
        *flag = true;
        text.remove_prefix(plus + 1);
    }
    // Reached with an empty text or one that ends in a plus, such as "Ctrl+".
    if (text.empty())
        return std::unexpected(std::string("A shortcut needs a key"));
    // Only a key of one character is upper-cased: "a" becomes "A", but "f5" stays "f5".
    shortcut.key = text.size() == 1
        ? std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))))
        : std::string(text);
    return shortcut;
}

} // namespace zelvo::shell
