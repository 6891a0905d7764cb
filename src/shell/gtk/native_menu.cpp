/*
 * Builds GTK menus from MenuEntry trees, changes them in place and pops them up. Building and
 * updating both walk entries and widgets in the same order, with submenus handled by recursion;
 * that shared order is what lets an update find the widget of an entry. Items that can be chosen
 * carry their own callback with their id. A menu that is popped up is owned by the pop-up code
 * from then on, until it has closed.
 */
#include "shell/gtk/native_menu.hpp"

#include <algorithm>
#include <gdk/gdkx.h>

namespace zelvo::shell::gtk {

namespace {

void on_item_activate(GtkMenuItem*, gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
}

// Appends one widget per entry, separators included, so that child n of the menu always belongs to
// entry n. update_entries relies on this.
void append_entries(GtkWidget* menu, std::vector<MenuEntry> const& entries, MenuChoice const& choice)
{
    for (MenuEntry const& entry : entries) {
        GtkWidget* item = nullptr;
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            item = gtk_separator_menu_item_new();
            break;
        case MenuEntry::Kind::submenu: {
            item = gtk_menu_item_new_with_label(entry.label.c_str());
            GtkWidget* child = gtk_menu_new();
            append_entries(child, entry.children, choice);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), child);
            break;
        }
        case MenuEntry::Kind::check:
            item = gtk_check_menu_item_new_with_label(entry.label.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            break;
        case MenuEntry::Kind::item:
            item = gtk_menu_item_new_with_label(entry.label.c_str());
            break;
        }
        gtk_widget_set_sensitive(item, entry.enabled);
        if (entry.kind == MenuEntry::Kind::item || entry.kind == MenuEntry::Kind::check) {
            // Connected after the check state was set, so building reports nothing.
            auto* chosen = new std::function<void()>([choice, id = entry.id] {
                if (choice)
                    choice(id);
            });
            // The signal connection owns the heap-allocated function: GLib calls the deleter when
            // the handler goes away, at the latest with the item. It holds copies of the choice
            // and the id, so the Menu value may be gone by then.
            g_signal_connect_data(
                item, "activate", G_CALLBACK(on_item_activate), chosen,
                [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                GConnectFlags {});
        }
        // Showing the menu does not show its items, so each one is made visible here.
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
}

// Compares kind, id and children in order, and leaves out label, enabled and checked, which can be
// changed on a living widget. Renaming an item keeps the shape; swapping two items with different
// ids does not.
bool same_shape(std::vector<MenuEntry> const& a, std::vector<MenuEntry> const& b)
{
    return std::ranges::equal(a, b, [](MenuEntry const& x, MenuEntry const& y) {
        return x.kind == y.kind && x.id == y.id && same_shape(x.children, y.children);
    });
}

// Walks widgets and entries in step without checking that the list lasts, so it may be called only
// after same_shape has accepted the entries.
void update_entries(GtkWidget* menu, std::vector<MenuEntry> const& entries)
{
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    GList* at = items;
    for (MenuEntry const& entry : entries) {
        auto* item = GTK_WIDGET(at->data);
        at = at->next;
        // The list position has already moved on, so skipping a separator keeps widgets and
        // entries aligned.
        if (entry.kind == MenuEntry::Kind::separator)
            continue;
        char const* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        // An unchanged label is not set again, which spares the widget a needless change.
        if (!label || entry.label != label)
            gtk_menu_item_set_label(GTK_MENU_ITEM(item), entry.label.c_str());
        gtk_widget_set_sensitive(item, entry.enabled);
        if (entry.kind == MenuEntry::Kind::check) {
            // Setting the state activates the item in GTK 3: that is no choice.
            g_signal_handlers_block_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                reinterpret_cast<gpointer>(on_item_activate), nullptr);
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            // The handler is matched by its function alone, since the data pointer differs per
            // item. Every block needs this unblock, or later clicks on the item would go
            // unreported.
            g_signal_handlers_unblock_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                reinterpret_cast<gpointer>(on_item_activate), nullptr);
        }
        if (entry.kind == MenuEntry::Kind::submenu)
            update_entries(gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)), entry.children);
    }
    // Frees the list cells only; the widgets still belong to the menu.
    g_list_free(items);
}

} // namespace

// `shown` must describe the menu as it is now, so after a true result the caller has to pass this
// `wanted` as the next `shown`. On false nothing has been touched.
bool update_native_menu(GtkWidget* menu, Menu const& shown, Menu const& wanted)
{
    if (!same_shape(shown, wanted))
        return false;
    update_entries(menu, wanted);
    return true;
}

GtkWidget* build_native_menu(Menu const& menu, MenuChoice const& choice)
{
    GtkWidget* widget = gtk_menu_new();
    append_entries(widget, menu, choice);
    return widget;
}

void popup_at_pointer(GtkWidget* menu, GtkWidget* window)
{
    // Turns the floating reference into one held here, which keeps the pointer valid until the
    // idle callback has run.
    g_object_ref_sink(menu);
    // Destroyed on the next idle turn after it hides: a chosen item's activate
    // signal runs before that.
    g_signal_connect(menu, "hide", G_CALLBACK(+[](GtkWidget* self, gpointer) {
        g_idle_add(
            [](gpointer widget) -> gboolean {
                // Destroying comes first, while our reference still keeps the object alive; the
                // unref then gives that reference up.
                gtk_widget_destroy(GTK_WIDGET(widget));
                g_object_unref(widget);
                return G_SOURCE_REMOVE;
            },
            self);
    }),
        nullptr);
    GdkWindow* gdk_window = window ? gtk_widget_get_window(window) : nullptr;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (gdk_window && pointer) {
        int x = 0;
        int y = 0;
        // The position is relative to the window, as the one-pixel rectangle for the pop-up must
        // be.
        gdk_window_get_device_position(gdk_window, pointer, &x, &y, nullptr);
        GdkRectangle at { x, y, 1, 1 };
        // Asked for from a job rather than a click: GTK's grab still wants a
        // triggering press, so it gets one made up for the pointer.
        GdkEvent* trigger = gtk_get_current_event();
        // GTK returns a copy of the current event or null, so a real event and a made-up one are
        // both ours to free below.
        if (!trigger) {
            trigger = gdk_event_new(GDK_BUTTON_PRESS);
            // The event owns a reference to its window and drops it in gdk_event_free, hence the
            // extra one taken here.
            trigger->button.window = GDK_WINDOW(g_object_ref(gdk_window));
            trigger->button.time
                = GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
            trigger->button.button = GDK_BUTTON_SECONDARY;
            gdk_event_set_device(trigger, pointer);
        }
        gtk_menu_popup_at_rect(
            GTK_MENU(menu), gdk_window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
        gdk_event_free(trigger);
        return;
    }
    // Reached without a realised window or without a pointer device; GTK then places the menu with
    // no window or event from us.
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

} // namespace zelvo::shell::gtk
