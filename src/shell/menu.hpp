#pragma once

// Native menus and the tray icon. A menu is a plain value built anew whenever
// it changes; a choice of one of its items reaches the application's menu
// handler with the item's id, whichever menu it came from.

#include "shell/geometry.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace zelvo::shell {

struct MenuEntry {
    enum class Kind { item, check, separator, submenu };
    Kind kind { Kind::item };
    std::string id; // empty for separators and submenus
    std::string label;
    bool enabled { true };
    bool checked { false }; // check items only
    std::vector<MenuEntry> children; // submenus only
    bool operator==(MenuEntry const&) const = default;
};

using Menu = std::vector<MenuEntry>;

MenuEntry menu_item(std::string id, std::string label);
MenuEntry check_item(std::string id, std::string label, bool checked);
MenuEntry menu_separator();
MenuEntry submenu(std::string label, std::vector<MenuEntry> children);

// Pixels as RGBA bytes, row by row.
struct Image {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> rgba;
    bool operator==(Image const&) const = default;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

// A tray whose desktop has no separate left click (a StatusNotifierItem host
// opens the menu itself) reports its activation as a left click, button up.
struct TrayClick {
    MouseButton button { MouseButton::left };
    ButtonState state { ButtonState::up };
    CursorPosition position;
};
struct TrayDoubleClick {
    MouseButton button { MouseButton::left };
};
struct TrayEnter { };
struct TrayMove { };
struct TrayLeave { };

using TrayEvent = std::variant<TrayClick, TrayDoubleClick, TrayEnter, TrayMove, TrayLeave>;

// Runs on the UI thread; it must not wait for application locks.
using TrayListener = std::function<void(TrayEvent const&)>;

struct TrayOptions {
    std::string id;
    std::string tooltip;
    Image icon;
    Menu menu;
    // False: a left click goes to the listener and only a right click opens the menu.
    bool menu_on_left_click { true };
    TrayListener on_event;
};

} // namespace zelvo::shell
