#pragma once

// What an implementation of the shell (headless, GTK) provides, and how it
// reports to the core. The core keeps every threading rule: it calls the
// methods below only on the UI thread, except attach(), detach(), wake(),
// ui_thread() and run().

#include "shell/app.hpp"

#include <expected>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::shell {

// A tray command, carried out on the UI thread.
namespace cmd {
struct SetTrayMenu {
    Menu menu;
};
struct SetTrayIcon {
    Image icon;
};
struct SetTrayTooltip {
    std::string tooltip;
};
} // namespace cmd

using TrayCommand = std::variant<cmd::SetTrayMenu, cmd::SetTrayIcon, cmd::SetTrayTooltip>;

class Backend {
public:
    virtual ~Backend() = default;

    // Called once, before anything else, from the building thread.
    virtual void attach(App app) = 0;
    // Called when the application is destroyed, never on the UI thread of an
    // implementation that owns one: afterwards nothing may reach the App.
    virtual void detach() = 0;
    // Any thread: get the UI thread to call drain_ui(app) soon.
    virtual void wake() = 0;
    virtual std::thread::id ui_thread() const = 0;
    // Runs the loop on the calling thread (GTK) or waits for it (headless)
    // until stop(); returns at once when stop() came first.
    virtual void run() = 0;
    // UI thread: ends run().
    virtual void stop() = 0;

    // UI thread. The core checks that the label is new and keeps the list of
    // windows; the implementation reports Destroyed through deliver_window_event.
    [[nodiscard]] virtual std::expected<void, std::string> create_window(WindowOptions const& options) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> window_command(
        std::string const& label, WindowCommand const& command)
        = 0;
    // The answer must hold the type that WindowQuestion names.
    [[nodiscard]] virtual std::expected<WindowAnswer, std::string> window_question(
        std::string const& label, WindowQuestion question)
        = 0;

    [[nodiscard]] virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
    [[nodiscard]] virtual std::expected<std::optional<Monitor>, std::string> primary_monitor() = 0;
    [[nodiscard]] virtual std::expected<CursorPosition, std::string> cursor_position() = 0;

    [[nodiscard]] virtual std::expected<void, std::string> create_tray(TrayOptions const& options) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> tray_command(
        std::string const& id, TrayCommand const& command)
        = 0;

    [[nodiscard]] virtual std::expected<void, std::string> register_shortcut(Shortcut const& shortcut) = 0;
};

// Reports from the implementation, each on the UI thread. Exceptions of the
// handlers they call are caught here.

// Runs what other threads posted.
void drain_ui(App app);

// The access check, then the shell's own event commands or the page-call
// handler. The implementation builds the reply with PageReply(app.core(), ...).
void deliver_page_call(App app, PageCall call);

// Calls the window's listener with the event. For CloseRequested, the answer
// is whether the listener cancelled it (the implementation then keeps the
// window); on Destroyed the window leaves the list, and an exit without a
// code is requested when it was the last one.
bool deliver_window_event(App app, std::string const& label, WindowEvent event);

void deliver_tray_event(App app, std::string const& id, TrayEvent const& event);
void deliver_menu_event(App app, std::string const& item_id);
void deliver_shortcut(App app, Shortcut const& shortcut, ShortcutState state);
void deliver_second_start(App app, std::vector<std::string> const& args, std::string const& working_dir);

} // namespace zelvo::shell
