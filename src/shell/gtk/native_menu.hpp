#pragma once

// Native menus: a Menu value built as a GtkMenu whose items report their id
// when chosen, and the pop-up of such a menu at the cursor over a window.

#include "shell/menu.hpp"

#include <functional>
#include <gtk/gtk.h>
#include <string>

namespace zelvo::shell::gtk {

using MenuChoice = std::function<void(std::string const& item_id)>;

// A new GtkMenu (a floating reference) with every entry shown.
GtkWidget* build_native_menu(Menu const& menu, MenuChoice const& choice);

// Brings a menu built from `shown` to `wanted` in place when only labels,
// states and checks differ, so that its items, and a host's view of them, stay;
// false when the entries differ in kind or id and the menu must be built anew.
bool update_native_menu(GtkWidget* menu, Menu const& shown, Menu const& wanted);

// Pops the menu up at the pointer over `window`; the menu is destroyed once it
// closes.
void popup_at_pointer(GtkWidget* menu, GtkWidget* window);

} // namespace zelvo::shell::gtk
