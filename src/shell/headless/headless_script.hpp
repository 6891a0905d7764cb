#pragma once

// What tests and the zelvo-headless driver do to a headless back end: script
// its desktop and failures, act as the user or the desktop, and read what the
// application did to it. A script is a view; the back end must outlive it.

#include "os/clock.hpp"
#include "shell/headless/headless_backend.hpp"

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::shell {

class HeadlessScript {
public:
    explicit HeadlessScript(HeadlessBackend& backend);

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
    [[nodiscard]] std::expected<bool, std::string> send_window_event(
        std::string const& label, WindowEvent event);
    [[nodiscard]] std::expected<void, std::string> send_tray_event(std::string const& id, TrayEvent event);
    [[nodiscard]] std::expected<void, std::string> choose_menu_item(std::string const& item_id);
    // Only a registered shortcut reaches the application.
    [[nodiscard]] std::expected<void, std::string> press_shortcut(
        Shortcut const& shortcut, ShortcutState state);
    [[nodiscard]] std::expected<void, std::string> second_start(
        std::vector<std::string> args, std::string working_dir);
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
    // How often the application has read the cursor and the displays: a test
    // learns from them that a watcher has looked since it changed them.
    int cursor_reads() const;
    int monitor_reads() const;

    // The back end's clock for tests to move; installing it with set_clock is
    // the caller's choice.
    ManualClock& clock() { return m_backend.m_clock; }

private:
    [[nodiscard]] std::expected<void, std::string> on_ui(
        std::move_only_function<std::expected<void, std::string>()> task);

    HeadlessBackend& m_backend;
};

} // namespace zelvo::shell
