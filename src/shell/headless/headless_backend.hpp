#pragma once

// A shell back end without a screen, for tests and for the zelvo-headless
// program. It has its own UI thread, displays, cursor, windows and tray, and a
// log of everything the application did to it (each entry one JSON object, in
// the order it happened). Tests and the driver script it through
// HeadlessScript.

#include "os/clock.hpp"
#include "shell/backend.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::shell {

// A window as the headless shell keeps it.
struct HeadlessWindow {
    WindowOptions options;
    std::string url;
    bool visible { false };
    bool focused { false };
    bool minimized { false };
    PhysicalPosition position; // outer; the client area starts there too (no frame)
    PhysicalSize size; // inner, and outer
    std::optional<PhysicalSize> min_size;
    double scale { 1.0 };
    std::optional<Theme> theme_setting;
    Theme theme { Theme::light };
    bool always_on_top { false };
    bool skip_taskbar { false };
    bool resizable { true };
    bool ignore_cursor_events { false };
    bool content_protected { false };
    std::optional<Rgba> background_colour;
    std::optional<Rgba> webview_background_colour;
};

struct HeadlessTray {
    std::string tooltip;
    Image icon;
    Menu menu;
    bool menu_on_left_click { true };
};

class HeadlessBackend final : public Backend {
public:
    // One display of 1920 x 1080 with a 1920 x 1040 work area at scale 1, the
    // primary one, and the cursor at (0, 0).
    HeadlessBackend();
    ~HeadlessBackend() override;

    // Backend
    void attach(App app) override;
    void detach() override;
    void wake() override;
    std::thread::id ui_thread() const override;
    void run() override;
    void stop() override;
    [[nodiscard]] std::expected<void, std::string> create_window(WindowOptions const& options) override;
    [[nodiscard]] std::expected<void, std::string> window_command(
        std::string const& label, WindowCommand const& command) override;
    [[nodiscard]] std::expected<WindowAnswer, std::string> window_question(
        std::string const& label, WindowQuestion question) override;
    [[nodiscard]] std::expected<std::vector<Monitor>, std::string> monitors() override;
    [[nodiscard]] std::expected<std::optional<Monitor>, std::string> primary_monitor() override;
    [[nodiscard]] std::expected<CursorPosition, std::string> cursor_position() override;
    [[nodiscard]] std::expected<void, std::string> create_tray(TrayOptions const& options) override;
    [[nodiscard]] std::expected<void, std::string> tray_command(
        std::string const& id, TrayCommand const& command) override;
    [[nodiscard]] std::expected<void, std::string> register_shortcut(Shortcut const& shortcut) override;

    // Start at login and the link opener, kept here and logged.
    Services services();

private:
    // Scripts the desktop and reads what happened to it (headless_script.hpp).
    friend class HeadlessScript;

    void loop();
    void record(nlohmann::json entry);
    std::optional<std::string> failure(std::string const& what, std::string const& label) const;
    void close_window(std::string const& label, bool ask_listener);

    mutable std::mutex m_mutex; // the desktop's state
    std::condition_variable m_wake_cv;
    bool m_wake { false };
    bool m_quit { false };
    bool m_loop_stopped { false };
    std::condition_variable m_stop_cv;
    std::map<std::string, HeadlessWindow> m_windows;
    std::map<std::string, HeadlessTray> m_trays;
    std::vector<Monitor> m_monitors;
    std::optional<std::size_t> m_primary;
    CursorPosition m_cursor;
    int m_cursor_reads { 0 };
    int m_monitor_reads { 0 };
    Theme m_system_theme { Theme::light };
    std::set<std::string> m_failures;
    std::vector<Shortcut> m_shortcuts;
    bool m_start_at_login { false };

    mutable std::mutex m_log_mutex;
    std::condition_variable m_log_cv;
    std::vector<nlohmann::json> m_log;
    std::function<void(nlohmann::json const&)> m_log_listener;

    std::mutex m_drain_mutex; // held while the UI thread works for the App
    std::optional<App> m_app;

    ManualClock m_clock;
    std::thread m_thread;
};

} // namespace zelvo::shell
