/*
 * Builds menu entries as plain values, one function for each kind. Each sets only what its kind
 * uses and leaves the rest at the defaults: a plain item keeps the default kind, and separators
 * and submenus keep an empty id.
 */
#include "shell/menu.hpp"

namespace zelvo::shell {

MenuEntry menu_item(std::string id, std::string label)
{
    MenuEntry entry;
    entry.id = std::move(id);
    entry.label = std::move(label);
    return entry;
}

MenuEntry check_item(std::string id, std::string label, bool checked)
{
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::check;
    entry.id = std::move(id);
    entry.label = std::move(label);
    entry.checked = checked;
    return entry;
}

MenuEntry menu_separator()
{
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::separator;
    return entry;
}

MenuEntry submenu(std::string label, std::vector<MenuEntry> children)
{
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::submenu;
    entry.label = std::move(label);
    entry.children = std::move(children);
    return entry;
}

} // namespace zelvo::shell
