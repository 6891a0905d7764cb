#pragma once

// Global shortcuts through keybinder, which grabs the key on the X root
// window. It reports presses only, the key's auto-repeat included, so a key
// held down counts once until its release reaches the root window.

#include "shell/shortcut.hpp"

#include <expected>
#include <functional>
#include <gdk/gdk.h>
#include <list>
#include <string>

namespace zelvo::shell::gtk {

// "<Ctrl><Alt>k" for Ctrl+Alt+K; fails for a key X11 does not know.
[[nodiscard]] std::expected<std::string, std::string> keybinder_accelerator(Shortcut const& shortcut);

class GlobalShortcuts {
public:
    GlobalShortcuts() = default;
    ~GlobalShortcuts();
    GlobalShortcuts(GlobalShortcuts const&) = delete;
    GlobalShortcuts& operator=(GlobalShortcuts const&) = delete;

    // Fails when another program holds the key.
    [[nodiscard]] std::expected<void, std::string> add(
        Shortcut const& shortcut, std::function<void()> pressed);

private:
    struct Binding {
        std::string accelerator;
        std::function<void()> pressed;
        unsigned int keycode { 0 };
        bool held { false };
    };
    static void on_key(char const* accelerator, void* data);
    static GdkFilterReturn on_root_event(GdkXEvent* event, GdkEvent*, gpointer data);

    std::list<Binding> m_bindings;
    bool m_watching { false };
};

} // namespace zelvo::shell::gtk
