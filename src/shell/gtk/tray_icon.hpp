#pragma once

// The tray icon: a StatusNotifierItem through libayatana-appindicator, with
// its menu. A host opens the menu itself on a click, so the icon's secondary
// activation (a middle click) is what reaches the application, reported as
// its activation. The icon goes on the session bus once the connection to it
// is made, in the background: without a running bus that can take a start of
// one, which would otherwise hold back the first window. With no session bus
// the icon cannot exist: that is said in one "Zelvo: " line, and the commands
// still succeed so that the program runs on. The icon picture goes through a
// private folder, as the library takes icons by file.

#include "shell/backend.hpp"
#include "shell/gtk/native_menu.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string>

namespace zelvo::shell::gtk {

class TrayIcon {
public:
    using Activated = std::function<void()>;

    static std::expected<std::unique_ptr<TrayIcon>, std::string> create(
        TrayOptions const& options, MenuChoice choice, Activated activated);
    ~TrayIcon();
    TrayIcon(TrayIcon const&) = delete;
    TrayIcon& operator=(TrayIcon const&) = delete;

    std::expected<void, std::string> command(TrayCommand const& command);

    // Whether a StatusNotifier host shows the icon now.
    bool shown() const;

private:
    struct Indicator;
    struct Connecting;

    TrayIcon(MenuChoice choice, Activated activated);
    std::expected<void, std::string> set_icon(Image const& icon);
    void set_menu(Menu const& menu);
    void set_title(std::string const& title);
    void on_bus(GDBusConnection* bus, GError const* error);
    void show_menu();

    MenuChoice m_choice;
    Activated m_activated;
    // What the icon shows, kept for the moment it goes on the bus.
    std::string m_id;
    std::string m_icon_name;
    std::string m_title;
    Menu m_menu;
    std::unique_ptr<Indicator> m_indicator; // absent until connected, and without a session bus
    Connecting* m_connecting { nullptr }; // the pending connection, which outlives the icon
    std::filesystem::path m_folder;
    std::filesystem::path m_icon_file;
    unsigned m_icon_serial { 0 };
};

} // namespace zelvo::shell::gtk
