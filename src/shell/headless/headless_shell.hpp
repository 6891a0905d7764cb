#pragma once

// A shell without a screen, for tests and for the zelvo-headless program. It
// has its own UI thread, scripted displays, cursor, windows and tray, scripted
// failures, and a log of everything the back end did to it (each entry one
// JSON object, in the order it happened).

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

class HeadlessShell final : public Backend {
public:
    // One display of 1920 x 1080 with a 1920 x 1040 work area at scale 1, the
    // primary one, and the cursor at (0, 0).
    HeadlessShell();
    ~HeadlessShell() override;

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
    [[nodiscard]] std::expected<void, std::string> tray_command(std::string const& id, TrayCommand const& command) override;
    [[nodiscard]] std::expected<void, std::string> register_shortcut(Shortcut const& shortcut) override;

    // Start at login and the link opener, kept here and logged.
    Services services();

    // Scripted desktop (any thread).
    // `primary`: index into `monitors`, or none.
    void set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary);
    void set_cursor(CursorPosition position);
    void set_system_theme(Theme theme);

    // Scripted failures (any thread). `what` is a question name ("outer-position"),
    // "questions" (every question), "commands", "create-window", "monitors",
    // "primary-monitor", "cursor", "tray", "shortcut", "start-at-login" or
    // "open-link"; with a label it holds for that window only. A failing
    // operation answers "Headless failure: " and `what`.
    void fail(std::string const& what, std::string const& label = {}, bool on = true);
    void clear_failures();

    // What a user or the desktop does (any thread but the UI thread). Each is
    // carried out on the UI thread and returns when it has been.
    // For CloseRequested: whether the listener cancelled the close. A window
    // that was not cancelled closes.
    [[nodiscard]] std::expected<bool, std::string> send_window_event(std::string const& label, WindowEvent event);
    [[nodiscard]] std::expected<void, std::string> send_tray_event(std::string const& id, TrayEvent event);
    [[nodiscard]] std::expected<void, std::string> choose_menu_item(std::string const& item_id);
    // Only a registered shortcut reaches the application.
    [[nodiscard]] std::expected<void, std::string> press_shortcut(Shortcut const& shortcut, ShortcutState state);
    [[nodiscard]] std::expected<void, std::string> second_start(std::vector<std::string> args, std::string working_dir);
    // A page's call; `on_answer` runs on the UI thread once the answer exists.
    void page_call(std::string window, std::string url, std::string command, nlohmann::json args,
        std::function<void(PageAnswer)> on_answer);
    // Returns once the UI thread has run everything posted before.
    void sync();

    // What happened.
    std::vector<nlohmann::json> log() const;
    void clear_log();
    // Called for every new entry, in order, under the log's lock.
    void on_log(std::function<void(nlohmann::json const&)> listener);
    // Waits until an entry matches; false when none did within `limit`.
    bool wait_for_log(
        std::function<bool(nlohmann::json const&)> const& match, std::chrono::milliseconds limit);
    std::optional<HeadlessWindow> window(std::string const& label) const;
    std::optional<HeadlessTray> tray(std::string const& id) const;
    std::vector<Shortcut> shortcuts() const;
    bool start_at_login_on() const;

    // A clock for tests to move; installing it with set_clock is the caller's choice.
    ManualClock& clock() { return m_clock; }

private:
    void loop();
    void record(nlohmann::json entry);
    std::optional<std::string> failure(std::string const& what, std::string const& label) const;
    void close_window(std::string const& label, bool ask_listener);
    [[nodiscard]] std::expected<void, std::string> on_ui(std::move_only_function<std::expected<void, std::string>()> task);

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
