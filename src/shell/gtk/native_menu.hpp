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

// Pops the menu up at the pointer over `window`; the menu is destroyed once it
// closes.
void popup_at_pointer(GtkWidget* menu, GtkWidget* window);

} // namespace zelvo::shell::gtk
