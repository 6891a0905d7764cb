#pragma once

// The tray icon: a StatusNotifierItem through libayatana-appindicator, with
// its menu. A host opens the menu itself on a click, so the icon's secondary
// activation (a middle click) is what reaches the application, reported as
// its activation. With no session bus the icon cannot exist: that is said in
// one "Zelvo: " line, and the commands still succeed so that the program runs
// on. The icon picture goes through a private folder, as the library takes
// icons by file.

#include "shell/backend.hpp"
#include "shell/gtk/native_menu.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zelvo::shell::gtk {

class TrayIcon {
public:
    using Activated = std::function<void()>;

    [[nodiscard]] static std::expected<std::unique_ptr<TrayIcon>, std::string> create(
        TrayOptions const& options, MenuChoice choice, Activated activated);
    ~TrayIcon();
    TrayIcon(TrayIcon const&) = delete;
    TrayIcon& operator=(TrayIcon const&) = delete;

    [[nodiscard]] std::expected<void, std::string> command(TrayCommand const& command);

    // Whether a StatusNotifier host shows the icon now.
    bool shown() const;

private:
    TrayIcon(MenuChoice choice, Activated activated);
    [[nodiscard]] std::expected<void, std::string> set_icon(Image const& icon);
    void set_menu(Menu const& menu);

    MenuChoice m_choice;
    Activated m_activated;
    struct Indicator;
    std::unique_ptr<Indicator> m_indicator; // absent without a session bus
    std::filesystem::path m_folder;
    std::filesystem::path m_icon_file;
    unsigned m_icon_serial { 0 };
};

} // namespace zelvo::shell::gtk
