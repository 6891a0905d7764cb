#include "shell/gtk/global_shortcut.hpp"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <keybinder.h>

namespace zelvo::shell::gtk {

namespace {

void on_key(char const*, void* data)
{
    auto* pressed = static_cast<std::function<void()>*>(data);
    if (*pressed)
        (*pressed)();
}

} // namespace

std::expected<std::string, std::string> keybinder_accelerator(Shortcut const& shortcut)
{
    std::string key = shortcut.key;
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
    for (Binding& binding : m_bindings)
        keybinder_unbind(binding.accelerator.c_str(), &on_key);
}

std::expected<void, std::string> GlobalShortcuts::add(Shortcut const& shortcut, std::function<void()> pressed)
{
    static bool const ready = (keybinder_init(), true);
    (void)ready;
    auto accelerator = keybinder_accelerator(shortcut);
    if (!accelerator)
        return std::unexpected(accelerator.error());
    Binding& binding = m_bindings.emplace_back(Binding { *accelerator, std::move(pressed) });
    if (!keybinder_bind(binding.accelerator.c_str(), &on_key, &binding.pressed)) {
        m_bindings.pop_back();
        return std::unexpected(fmt::format(
            "The shortcut {} could not be registered; another program may use it", shortcut_text(shortcut)));
    }
    return {};
}

} // namespace zelvo::shell::gtk
