/*
 * Turns each shortcut into an accelerator text, grabs it through keybinder and calls the function
 * stored with it on a press. Two callbacks share the held flag of a Binding: on_key sets it and
 * on_root_event clears it on the key's release. Both work on pointers into this object, which is
 * why it cannot be copied and why the destructor takes them back.
 */
#include "shell/gtk/global_shortcut.hpp"

#include <fmt/core.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

namespace zelvo::shell::gtk {

void GlobalShortcuts::on_key(char const*, void* data)
{
    auto* binding = static_cast<Binding*>(data);
    // GDK asks the server for detectable auto-repeat: a held key repeats its
    // press without releases in between.
    if (binding->held)
        return;
    // Without a keycode no release could ever be matched and the shortcut would work only once, so
    // such a binding is not marked held.
    binding->held = binding->keycode != 0;
    if (binding->pressed)
        binding->pressed();
}

GdkFilterReturn GlobalShortcuts::on_root_event(GdkXEvent* event, GdkEvent*, gpointer data)
{
    auto const* xevent = static_cast<XEvent const*>(event);
    // Only the keycode is compared, not the modifiers: letting go of Ctrl before K still ends the
    // hold when K comes up.
    if (xevent->type == KeyRelease)
        for (Binding& binding : static_cast<GlobalShortcuts*>(data)->m_bindings)
            if (binding.keycode == xevent->xkey.keycode)
                binding.held = false;
    return GDK_FILTER_CONTINUE;
}

std::expected<std::string, std::string> keybinder_accelerator(Shortcut const& shortcut)
{
    std::string key = shortcut.key;
    // A single letter is lowered, "K" to "k", while longer names such as "F5" must keep their case
    // to be found.
    if (key.size() == 1)
        key = g_ascii_tolower(key[0]);
    if (key.empty() || gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol)
        return std::unexpected(fmt::format("The key {} is unknown", shortcut.key));
    std::string accelerator;
    if (shortcut.control)
        accelerator += "<Ctrl>";
    if (shortcut.alt)
        accelerator += "<Alt>";
    if (shortcut.shift)
        accelerator += "<Shift>";
    if (shortcut.super)
        accelerator += "<Super>";
    return accelerator + key;
}

GlobalShortcuts::~GlobalShortcuts()
{
    if (m_watching)
        gdk_window_remove_filter(gdk_get_default_root_window(), &on_root_event, this);
    for (Binding& binding : m_bindings)
        keybinder_unbind(binding.accelerator.c_str(), &on_key);
}

std::expected<void, std::string> GlobalShortcuts::add(Shortcut const& shortcut, std::function<void()> pressed)
{
    // A static's initialiser runs once per process, however many objects or shortcuts there are.
    static bool const ready = (keybinder_init(), true);
    (void)ready;
    auto accelerator = keybinder_accelerator(shortcut);
    if (!accelerator)
        return std::unexpected(accelerator.error());
    // Stored before binding because keybinder receives its address; a std::list keeps that address
    // valid as more shortcuts are added.
    Binding& binding = m_bindings.emplace_back(Binding { *accelerator, std::move(pressed) });
    guint keyval = 0;
    GdkModifierType modifiers {};
    gtk_accelerator_parse(binding.accelerator.c_str(), &keyval, &modifiers);
    if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display))
        binding.keycode = XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(display), keyval);
    // One filter serves all bindings, so it is installed at the first usable keycode only.
    if (!m_watching && binding.keycode != 0) {
        gdk_window_add_filter(gdk_get_default_root_window(), &on_root_event, this);
        m_watching = true;
    }
    if (!keybinder_bind(binding.accelerator.c_str(), &on_key, &binding)) {
        // The new binding is the last one, so this removes exactly the entry that failed; earlier
        // shortcuts stay registered.
        m_bindings.pop_back();
        return std::unexpected(fmt::format(
            "The shortcut {} could not be registered; another program may use it", shortcut_text(shortcut)));
    }
    return {};
}

} // namespace zelvo::shell::gtk
