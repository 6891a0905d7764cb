#pragma once

// The inside of the application, shared by the handles. Only the shell's own
// files include this.

#include "shell/app.hpp"
#include "shell/backend.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace zelvo::shell {

class AppCore {
public:
    std::shared_ptr<Backend> backend;
    UiQueue ui;
    StateRegistry states;
    BlockingPool pool;

    PageCallHandler page_call;
    MenuHandler menu;
    ShortcutHandler shortcut;
    SecondStartHandler second_start;
    RunHandler run;
    std::shared_ptr<AssetTable const> assets;
    Services services;

    std::mutex mutex; // guards the fields below
    AccessList access;
    std::map<std::string, WindowListener, std::less<>> windows; // by label
    std::map<std::string, TrayListener, std::less<>> trays; // by id
    std::vector<std::function<void()>> teardown;
    bool stopped { false };
    int exit_code { 0 };

    std::atomic<uint64_t> next_listener { 1 };

    App handle() { return App(this); }
    bool has_window(std::string_view label);
    // UI thread.
    void handle_exit_request(std::optional<int> code);
    // Runs `task` now when on the UI thread, else queues it.
    [[nodiscard]] std::expected<void, std::string> run_on_ui(
        std::move_only_function<std::expected<void, std::string>()> task);
};

// Calls `body`, reporting an escaping exception as one "Zelvo: " line naming `what`.
void guard(char const* what, std::function<void()> const& body);

} // namespace zelvo::shell
