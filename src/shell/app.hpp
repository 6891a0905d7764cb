#pragma once

// The application: its handle, which every handler, job and thread of the
// back end gets, the builder that collects the handlers before the run, and
// the owner that keeps it all alive.

#include "shell/access.hpp"
#include "shell/assets.hpp"
#include "shell/geometry.hpp"
#include "shell/menu.hpp"
#include "shell/page_call.hpp"
#include "shell/pool.hpp"
#include "shell/run_event.hpp"
#include "shell/shortcut.hpp"
#include "shell/state.hpp"
#include "shell/ui_queue.hpp"
#include "shell/window.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::shell {

class Backend;
class Tray;

// The services that differ between a desktop and a test run, each optional;
// an absent one fails with "... is not available".
struct Services {
    // The per-user data folder (created by its user, not here).
    std::function<std::expected<std::filesystem::path, std::string>()> data_dir;
    // The folder of the companion files installed with the program; absent:
    // the install data folder, else the program's own.
    std::function<std::filesystem::path()> resource_dir;
    std::function<std::expected<void, std::string>(bool on)> set_start_at_login;
    std::function<std::expected<bool, std::string>()> start_at_login;
    // Gets only links that passed the https check.
    std::function<std::expected<void, std::string>(std::string const& url)> open_link;
};

// A handle to the application; cheap to copy, valid while the Application lives.
class App {
public:
    explicit App(AppCore* core)
        : m_core(core)
    {
    }

    // State looked up by type.
    template<typename T> bool manage(std::shared_ptr<T> value) const
    {
        return states().manage(std::move(value));
    }
    template<typename T> T& state() const { return states().get<T>(); }
    template<typename T> T* try_state() const { return states().try_get<T>(); }

    // Runs once when the application is torn down, before its pool and its UI
    // stop, latest registered first: for owners of threads that use the handle.
    void at_teardown(std::function<void()> step) const;

    // Work for the blocking pool; never waits.
    void spawn_blocking(Job job) const;

    // The UI thread.
    bool on_ui_thread() const;
    bool post_ui(UiTask task) const;
    template<typename T>
    [[nodiscard]] std::expected<T, std::string> ask_ui(
        std::move_only_function<std::expected<T, std::string>()> question) const
    {
        return ui().ask<T>(std::move(question));
    }

    // Windows. Creation waits for the UI thread.
    [[nodiscard]] std::expected<Window, std::string> create_window(WindowOptions options) const;
    std::optional<Window> window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    [[nodiscard]] std::expected<void, std::string> emit_to(
        std::string_view label, std::string event, nlohmann::json payload) const;

    // Displays and the cursor; these wait for the UI thread.
    [[nodiscard]] std::expected<std::vector<Monitor>, std::string> monitors() const;
    // Absent when the system names no primary display.
    [[nodiscard]] std::expected<std::optional<Monitor>, std::string> primary_monitor() const;
    [[nodiscard]] std::expected<CursorPosition, std::string> cursor_position() const;

    // The tray; creation waits for the UI thread.
    [[nodiscard]] std::expected<Tray, std::string> create_tray(TrayOptions options) const;
    std::optional<Tray> tray(std::string_view id) const;

    // Registration is carried out on the UI thread; the caller waits for its outcome.
    [[nodiscard]] std::expected<void, std::string> register_shortcut(Shortcut shortcut) const;

    [[nodiscard]] std::expected<void, std::string> set_start_at_login(bool on) const;
    [[nodiscard]] std::expected<bool, std::string> start_at_login() const;
    // Only https links without a user name or password; never through a shell.
    [[nodiscard]] std::expected<void, std::string> open_link(std::string_view url) const;
    [[nodiscard]] std::expected<std::filesystem::path, std::string> data_dir() const;
    std::filesystem::path resource_dir() const;

    AssetTable const& assets() const;
    AccessList access_list() const;
    // Lets more page calls through, from any thread; the features add their
    // commands' rules as they register them.
    void allow(AccessList rules) const;

    // Asks the loop to end with this code; the run handler may refuse.
    void exit(int code) const;
    // Asks the loop to end without a code, as the last window's close does.
    void request_exit() const;

    AppCore* core() const { return m_core; }

private:
    StateRegistry& states() const;
    UiQueue& ui() const;

    AppCore* m_core;
};

class Tray {
public:
    Tray(AppCore* core, std::string id);
    std::string const& id() const { return m_id; }
    // Queued to the UI thread; fail at once only when the UI has stopped.
    [[nodiscard]] std::expected<void, std::string> set_menu(Menu menu) const;
    [[nodiscard]] std::expected<void, std::string> set_icon(Image icon) const;
    [[nodiscard]] std::expected<void, std::string> set_tooltip(std::string tooltip) const;

private:
    AppCore* m_core;
    std::string m_id;
};

// The handlers, all run on the UI thread. None may wait for an application
// lock; each decides from its arguments alone and queues a job.

// Answers true when it takes the call (and so its reply); false leaves the
// command unknown, and the page gets "Unknown command" and the name.
using PageCallHandler = std::function<bool(App const& app, PageCall& call)>;
using MenuHandler = std::function<void(App const& app, std::string const& item_id)>;
using ShortcutHandler = std::function<void(App const& app, Shortcut const& shortcut, ShortcutState state)>;
using SecondStartHandler = std::function<void(
    App const& app, std::vector<std::string> const& args, std::string const& working_dir)>;
using RunHandler = std::function<void(App const& app, RunEvent& event)>;
// The setup step: runs once on the UI thread while the application is built.
using SetupHook = std::function<std::expected<void, std::string>(App const& app)>;

class Application;

class AppBuilder {
public:
    AppBuilder& on_page_call(PageCallHandler handler);
    AppBuilder& on_menu_event(MenuHandler handler);
    AppBuilder& on_shortcut(ShortcutHandler handler);
    AppBuilder& on_second_start(SecondStartHandler handler);
    AppBuilder& on_run_event(RunHandler handler);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& assets(std::shared_ptr<AssetTable const> table);
    AppBuilder& access_list(AccessList list); // none unless set: pages call nothing
    AppBuilder& services(Services services);

    // Joins the implementation and runs the setup step on its UI thread. A
    // failing setup step is the error; nothing then stays running.
    [[nodiscard]] std::expected<std::unique_ptr<Application>, std::string> build(
        std::shared_ptr<Backend> backend);

private:
    PageCallHandler m_page_call;
    MenuHandler m_menu;
    ShortcutHandler m_shortcut;
    SecondStartHandler m_second_start;
    RunHandler m_run;
    SetupHook m_setup;
    std::shared_ptr<AssetTable const> m_assets;
    std::optional<AccessList> m_access;
    Services m_services;
};

// Owns everything; destroying it lets the queued jobs run, waits for the pool,
// then stops the UI.
class Application {
public:
    explicit Application(std::unique_ptr<AppCore> core);
    ~Application();
    Application(Application const&) = delete;
    Application& operator=(Application const&) = delete;

    App handle() const { return App(m_core.get()); }

    // Runs the loop until an exit goes through; the exit's code.
    int run();

private:
    std::unique_ptr<AppCore> m_core;
};

} // namespace zelvo::shell
