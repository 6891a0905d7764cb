#pragma once

// What the desktop tests share: a private X server with a compositor and a
// session bus for the whole test program, the test pages as an asset table,
// a record of the page calls that reach the back end, and a run of the real
// GTK loop on the test's thread while a driver thread acts like the program.

#include "os/child_process.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "store/store.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::test {

// Starts Xvfb (with a free display), xcompmgr and a dbus-daemon once per
// process and points DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR at
// them. They end with the process. The error says what could not start.
std::optional<std::string> start_desktop_environment();

// Why the desktop cannot be had here: a program it needs is not installed.
std::optional<std::string> desktop_programs_missing();

// A user's data before the start: a settled user (the profile asked, so no first-run
// panel), then what `change` makes of it, saved in `folders`'s data folder.
void prepare_user_data(testing::TempFolder const& folders, std::function<void(Store&)> const& change);

// The files of tests/shell/gtk/pages, served at "/<name>".
std::shared_ptr<shell::AssetTable const> test_pages();

struct RecordedCall {
    std::string window;
    std::string url;
    std::string command;
    nlohmann::json args;
};

// Page calls as the back end received them; any thread may wait for one.
class CallLog {
public:
    void add(RecordedCall call);
    // The first call that matches, waiting up to `limit` for it. The limits here are generous:
    // a web process starts slowly on a loaded machine or under a sanitizer, and a pass
    // never waits them out.
    std::optional<RecordedCall> wait_for(std::function<bool(RecordedCall const&)> const& match,
        std::chrono::milliseconds limit = std::chrono::seconds(60));
    std::vector<RecordedCall> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedCall> m_calls;
};

// The page-call handler of the test pages: "probe" answers who called from
// where with its arguments, "report" is recorded and answers null.
shell::PageCallHandler test_page_handler(std::shared_ptr<CallLog> log);

// Runs the application's loop on this thread and `driver` on another, then
// asks the loop to end with code 0. The loop's exit code.
int run_with_driver(shell::Application& application, std::function<void(shell::App)> driver);

// The real program in this process on the desktop shell, its data, settings and
// home under `folders`, run with `driver` as above; its exit code must be 0.
void run_program_in(std::filesystem::path const& folders, std::function<void(shell::App)> const& driver);

// A condition polled every 50 ms until it holds or `limit` passes.
bool eventually(
    std::function<bool()> const& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

struct XWindowInfo {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
    bool viewable { false };
};

// xwininfo's view of the top-level window with this title.
std::optional<XWindowInfo> x_window_info(std::string const& title);

// Whether a compositing manager owns the display's first screen.
bool compositor_running(std::string const& display);

// The colour (0xRRGGBB) on screen at a point, as the compositor shows it.
std::optional<uint32_t> screen_pixel(int x, int y);

// The zelvo program as a user's session starts it, its files in `folders`,
// its standard output dropped.
ChildSpec zelvo_session(testing::TempFolder const& folders);

// Runs xdotool with these arguments; true when it succeeded.
bool xdotool(std::vector<std::string> const& args);

// openbox on the test's display, once it manages the screen; the error says why not.
std::expected<SpawnedChild, std::string> start_window_manager();

// The back end's first start in a session's folders, without its desktop: it makes the
// user's data and ends.
ChildSpec first_start(ChildSpec spec);

// The system clock, in milliseconds since the epoch.
int64_t now_ms();

// The task whose title carries the panel page's answers to `ask_panel` back: done, so that
// no list shows it. A store the page is asked about holds it.
Task answer_task();

// Runs `body` (an async function's body) in the panel page of the program in this process
// and returns its answer as JSON text, or a few words saying why there is none. At hand:
// `until(test)` polls test every 50 ms for a minute and gives its first true value or false;
// `key()` names the focused element; `drawn()` holds once the header bird has its art and
// every image shown, the birds' own included, has loaded; `frames()` waits two frames.
std::string ask_panel(shell::App const& app, std::string const& body,
    std::chrono::milliseconds limit = std::chrono::seconds(90));

} // namespace zelvo::test
