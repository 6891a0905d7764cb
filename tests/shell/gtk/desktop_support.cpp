/*
 * Gives desktop tests a private X screen, compositor and session bus, then ways to run the program
 * there and see what it did. start_desktop_environment has to succeed first: it puts the display
 * and bus address into this process's environment, which zelvo_session reads and child processes
 * inherit. prepare_user_data fills the same data folder that run_program_in and zelvo_session
 * point the program at. While the loop runs, a driver thread learns of events through CallLog,
 * through the task title that ask_panel has the page write, or through X tools. A namespace-scope
 * initialiser at the end turns the binary into a second start.
 */
#include "desktop_support.hpp"

#include "app/shared.hpp"
#include "os/child_process.hpp"
#include "os/run_child.hpp"
#include "os/unique_fd.hpp"
#include "panel/panel_state.hpp"
#include "program_x11.hpp"
#include "shell/gtk/desktop_backend.hpp"
#include "shell/gtk/desktop_services.hpp"
#include "startup/bundle_maker.hpp"
#include "startup/program.hpp"
#include "store/database.hpp"
#include "support/sanitizer_options.hpp"
#include "support/session_services.hpp"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace zelvo::test {

namespace {

// Started with fork and exec so that each helper dies with the test program
// (PR_SET_PDEATHSIG), however it ends. `keep_fd` stays open in the child.
std::optional<pid_t> start_helper(std::vector<std::string> const& argv, int keep_fd = -1)
{
    // Looked up before the fork, so a program that is not installed is reported here and no child
    // is made. `argv` must hold at least the program's name.
    auto program = find_program(argv.front());
    if (!program)
        return std::nullopt;
    // Built before the fork, because a child forked from a threaded process should not allocate
    // before it execs. The pointers borrow from `argv`, which outlives the exec.
    std::vector<char*> args;
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::string path = program->string();
    // The close-on-exec flag belongs to this descriptor alone: the copies dup2 makes on 0, 1 and 2
    // do not carry it and stay open in the helper.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The pipes are made close-on-exec, and clearing the flag in the child lets just this
        // helper inherit its end. The number stays the same, so it can be named on the helper's
        // command line.
        if (keep_fd >= 0)
            ::fcntl(keep_fd, F_SETFD, 0);
        ::execv(path.c_str(), args.data());
        ::_exit(127);
    }
    ::close(null);
    // Only a failed fork shows here. A failed exec ends the child with 127, which the caller
    // notices later as a closed pipe or a compositor that never appears.
    if (pid < 0)
        return std::nullopt;
    return pid;
}

// One line from a pipe. The helper writes it, or ends and closes the pipe; the bound is only
// for a helper that hangs: a loaded machine took more than ten seconds to start a large screen.
std::optional<std::string> read_line(int fd)
{
    std::string line;
    // Counts silent time: each empty poll adds 100 ms, so 1200 of them reach the limit of two
    // minutes. Arriving bytes add nothing.
    for (int waited = 0; waited < 120'000;) {
        pollfd ready { fd, POLLIN, 0 };
        int got = ::poll(&ready, 1, 100);
        if (got == 0) {
            waited += 100;
            continue;
        }
        // Read one byte at a time so that nothing after the newline is taken from the pipe. If the
        // pipe closes first, a partial line is dropped and the result is empty.
        char c = 0;
        if (got < 0 || ::read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::nullopt;
}

// Returns nothing on success, otherwise the step that failed. The variables are set as the steps
// go, since a helper inherits the environment as it stands at its fork: xcompmgr finds the new
// screen through DISPLAY.
std::optional<std::string> start_once()
{
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/zelvo-gtk-test-XXXXXX";
    if (!::mkdtemp(folder))
        return std::string("no runtime folder");
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");

    int display_pipe[2];
    if (::pipe2(display_pipe, O_CLOEXEC) != 0)
        return std::string("no pipe");
    UniqueFd display_read(display_pipe[0]);
    UniqueFd display_write(display_pipe[1]);
    // A case that needs a larger screen (a scaled desktop) names it before the start.
    char const* screen = std::getenv("ZELVO_TEST_SCREEN");
    // A value of 2560x1600 gives 2560x1600x24; unset or empty gives 1280x800x24.
    std::string const size = screen && *screen ? std::string(screen) + "x24" : "1280x800x24";
    if (!start_helper({ "Xvfb", "-displayfd", std::to_string(display_write.get()), "-screen", "0", size,
                          "-nolisten", "tcp", "-noreset" },
            display_write.get()))
        return std::string("Xvfb cannot start");
    // This process must give up its own write end: while it is open, an Xvfb that dies would not
    // end the pipe, and read_line would wait out its full limit.
    display_write.reset();
    auto number = read_line(display_read.get());
    if (!number || number->empty())
        return std::string("Xvfb reported no display");
    // Xvfb reports the bare number, so 99 becomes ":99".
    std::string display = ":" + *number;
    ::setenv("DISPLAY", display.c_str(), 1);

    if (!start_helper({ "xcompmgr" }))
        return std::string("xcompmgr cannot start");
    // xcompmgr reports nothing when it is ready, so the screen is asked instead: up to 100 tries
    // 20 ms apart, about two seconds of sleep, then one last check below.
    for (int i = 0; i < 100 && !compositor_running(display); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!compositor_running(display))
        return std::string("xcompmgr did not take the screen");

    int bus_pipe[2];
    if (::pipe2(bus_pipe, O_CLOEXEC) != 0)
        return std::string("no pipe");
    UniqueFd bus_read(bus_pipe[0]);
    UniqueFd bus_write(bus_pipe[1]);
    // --nofork matters for cleanup: a daemon that forked itself would lose the parent-death
    // signal, which a fork does not pass on, and would outlive the tests.
    if (!start_helper({ "dbus-daemon", "--session", "--nofork", "--nopidfile",
                          "--print-address=" + std::to_string(bus_write.get()) },
            bus_write.get()))
        return std::string("dbus-daemon cannot start");
    // Closed for the same reason as the display pipe: a daemon that ends early must show as end of
    // file.
    bus_write.reset();
    auto address = read_line(bus_read.get());
    if (!address || address->empty())
        return std::string("dbus-daemon reported no address");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    return std::nullopt;
}

} // namespace

std::optional<std::string> start_desktop_environment()
{
    // The static runs start_once a single time, even when threads call together, and keeps its
    // outcome: after a failure, later calls return the same text without trying again. The
    // parent-death signal follows the thread that forked, so the first call belongs on a thread
    // that lasts as long as the tests.
    static std::optional<std::string> const failure = start_once();
    return failure;
}

std::optional<std::string> desktop_programs_missing()
{
    // openbox is not in this list; start_window_manager looks for it itself.
    return testing::missing_program({ "Xvfb", "xcompmgr", "dbus-daemon", "xwininfo", "xdotool" });
}

// The ASSERT checks leave this function only, so a caller that must not go on after a failure has
// to check for it.
void prepare_user_data(testing::TempFolder const& folders, std::function<void(Store&)> const& change)
{
    std::filesystem::path const data = folders / "data" / "com.zelvo.desktop";
    std::filesystem::create_directories(data);
    std::filesystem::permissions(data, std::filesystem::perms::owner_all);
    auto connection = open_database(data / "zelvo.db");
    ASSERT_TRUE(connection) << connection.error().text;
    Store store;
    store.connection = std::move(*connection);
    ASSERT_TRUE(load_store(store, 0));
    store.settings.profile.asked = true;
    // Runs after the load and after `asked` is set, so `change` sees the loaded store and can undo
    // that setting. What it does reaches the disk through the save that follows.
    change(store);
    save_state(store);
    ASSERT_TRUE(store.last_save_ok);
}

// Takes the files directly in the folder, read as binary so the bytes stay exact, and adds them
// brotli-compressed. A file that fails to compress gets no entry in the table.
std::shared_ptr<shell::AssetTable const> test_pages()
{
    auto table = std::make_shared<shell::AssetTable>();
    std::filesystem::path folder = std::filesystem::path(ZELVO_TEST_SOURCE_DIR) / "shell" / "gtk" / "pages";
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string name = entry.path().filename().string();
        std::string bytes = text.str();
        auto packed = brotli_compress({ reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size() });
        if (packed)
            table->add("/" + name, *packed, std::string(shell::mime_type_for(name)));
    }
    return table;
}

void CallLog::add(RecordedCall call)
{
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // Notified after the lock is released, so a woken waiter does not at once block on the mutex.
    m_changed.notify_all();
}

std::optional<RecordedCall> CallLog::wait_for(
    std::function<bool(RecordedCall const&)> const& match, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    std::optional<RecordedCall> found;
    // The predicate is tested before any waiting, so a call recorded earlier counts at once, and
    // the same call matches again next time. `match` runs with the mutex held and must not use
    // this log, or it would deadlock.
    m_changed.wait_for(lock, limit, [&] {
        for (auto const& call : m_calls)
            if (match(call)) {
                // Copied while locked, since a later add may move the vector's elements.
                found = call;
                return true;
            }
        return false;
    });
    return found;
}

std::vector<RecordedCall> CallLog::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// The handler shares ownership of the log, so the log lives as long as the handler does. Other
// commands return false, with no record and no reply.
shell::PageCallHandler test_page_handler(std::shared_ptr<CallLog> log)
{
    return [log](shell::App const&, shell::PageCall& call) {
        if (call.command != "probe" && call.command != "report")
            return false;
        // Recorded before the reply is sent, so once a page has its answer the log already holds
        // the call.
        log->add({ call.window, call.url, call.command, call.args });
        if (call.command == "probe")
            call.reply.send(
                nlohmann::json { { "label", call.window }, { "url", call.url }, { "echo", call.args } });
        else
            call.reply.send(nlohmann::json());
        return true;
    };
}

int run_with_driver(shell::Application& application, std::function<void(shell::App)> driver)
{
    shell::App app = application.handle();
    std::thread driving([&] {
        // An exception leaving a thread's function would terminate the whole test program. Caught
        // here, it becomes a test failure, and the exit below is still reached, without which the
        // loop could run on.
        try {
            driver(app);
        } catch (std::exception const& error) {
            ADD_FAILURE() << "the driver failed: " << error.what();
        }
        app.exit(0);
    });
    int code = application.run();
    // The thread uses `driver` and `app` by reference, so it must end before they do. If the loop
    // stops early, this still waits for the driver to finish.
    driving.join();
    return code;
}

void run_program_in(std::filesystem::path const& folders, std::function<void(shell::App)> const& driver)
{
    // Set before the back end and program are built, and destroyed after them, as locals go in
    // reverse order.
    testing::ScopedEnv data("XDG_DATA_HOME", (folders / "data").string());
    testing::ScopedEnv config("XDG_CONFIG_HOME", (folders / "config").string());
    testing::ScopedEnv home("HOME", (folders / "home").string());
    auto backend = shell::gtk::make_desktop_backend(std::nullopt);
    ASSERT_TRUE(backend) << backend.error();
    auto application = build_program(std::move(*backend), shell::gtk::desktop_services());
    ASSERT_TRUE(application) << application.error();
    EXPECT_EQ(run_with_driver(**application, driver), 0);
}

bool eventually(std::function<bool()> const& condition, std::chrono::milliseconds limit)
{
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last test, so a condition that came true during the final sleep counts, and a limit of
    // zero still tests once.
    return condition();
}

std::optional<XWindowInfo> x_window_info(std::string const& title)
{
    auto program = find_program("xwininfo");
    if (!program)
        return std::nullopt;
    ChildSpec spec;
    spec.program = *program;
    spec.args = { "-name", title };
    auto run = run_child(spec, std::chrono::seconds(30));
    // xwininfo exits with an error when no window has the title, so an empty result can mean that
    // the window is not there yet; callers may poll.
    if (!run || run->exit.code != 0)
        return std::nullopt;
    XWindowInfo info;
    std::istringstream lines(run->out);
    for (std::string line; std::getline(lines, line);) {
        // Reads the number after `key`, if the line holds it: atoi skips the spaces, so "Width:
        // 800" gives 800, and a negative position keeps its sign.
        auto value = [&](std::string_view key) -> std::optional<int> {
            auto at = line.find(key);
            if (at == std::string::npos)
                return std::nullopt;
            return std::atoi(line.c_str() + at + key.size());
        };
        // The keys are case-sensitive and long enough to tell lines apart: "Width:" does not match
        // "Border width:", nor "Absolute" the relative position. A line that never comes leaves
        // its field at 0.
        if (auto v = value("Absolute upper-left X:"))
            info.x = *v;
        else if (auto v = value("Absolute upper-left Y:"))
            info.y = *v;
        else if (auto v = value("Width:"))
            info.width = *v;
        else if (auto v = value("Height:"))
            info.height = *v;
        else if (line.find("Map State: IsViewable") != std::string::npos)
            info.viewable = true;
    }
    return info;
}

bool xdotool(std::vector<std::string> const& args)
{
    auto program = find_program("xdotool");
    if (!program)
        return false;
    ChildSpec spec;
    spec.program = *program;
    spec.args = args;
    auto run = run_child(spec, std::chrono::seconds(30));
    return run && run->exit.code == 0;
}

ChildSpec zelvo_session(testing::TempFolder const& folders)
{
    std::filesystem::create_directories(folders / "run");
    std::filesystem::permissions(folders / "run", std::filesystem::perms::owner_all);
    ChildSpec spec;
    spec.program = std::filesystem::path(ZELVO_BIN_DIR) / "zelvo";
    // DISPLAY and DBUS_SESSION_BUS_ADDRESS must be set by now, as a string cannot be made from a
    // null pointer. The runtime folder is the session's own, apart from the one this process uses.
    spec.environment = std::vector<std::pair<std::string, std::string>> {
        { "PATH", "/usr/bin:/bin" },
        { "DISPLAY", std::getenv("DISPLAY") },
        { "DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS") },
        { "XDG_RUNTIME_DIR", (folders / "run").string() },
        { "HOME", (folders / "home").string() },
        { "XDG_DATA_HOME", (folders / "data").string() },
        { "XDG_CONFIG_HOME", (folders / "config").string() },
        { "NO_AT_BRIDGE", "1" },
    };
    for (auto& option : testing::sanitizer_options())
        spec.environment->push_back(std::move(option));
    spec.capture_stdout = false;
    return spec;
}

std::expected<SpawnedChild, std::string> start_window_manager()
{
    auto program = find_program("openbox");
    if (!program)
        return std::unexpected(std::string("openbox is not installed"));
    auto openbox = spawn_child(
        ChildSpec { *program, { "--sm-disable" }, std::nullopt, std::nullopt, std::nullopt, false });
    if (!openbox)
        return std::unexpected(openbox.error());
    // A started process does not yet manage windows, so this waits up to the default 30 seconds
    // for it to take over. The child is handed to the caller on success.
    if (!eventually(window_manager_running))
        return std::unexpected(std::string("openbox did not take the screen"));
    return openbox;
}

// Works on its own copy, so the caller can still start the session from the original. `spec` must
// carry an environment, as one from zelvo_session does.
ChildSpec first_start(ChildSpec spec)
{
    spec.program = std::filesystem::path(ZELVO_BIN_DIR) / "zelvo-headless";
    // The quit request is ready on standard input from the start, so nobody has to talk to the
    // program for it to end.
    spec.input = "{\"op\":\"quit\",\"code\":0}\n";
    std::erase_if(*spec.environment, [](auto const& entry) {
        return entry.first == "DBUS_SESSION_BUS_ADDRESS" || entry.first == "DISPLAY";
    });
    return spec;
}

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Task answer_task()
{
    Task task;
    // Fixed, because ask_panel finds the task in the store by this id.
    task.id = "4b3c1d2e-0000-4000-8000-000000000999";
    task.title = "answers";
    task.group = "reply";
    task.done = true;
    task.created_at = now_ms() - 60000;
    task.done_at = now_ms() - 60000;
    return task;
}

// The answer makes a round trip: the script has the page rename the answer task, and the new title
// is then read from the store. Without that task in the store the result is "no answer". Must not
// run on the loop's thread, which it would block while it polls.
std::string ask_panel(shell::App const& app, std::string const& body, std::chrono::milliseconds limit)
{
    // A fresh number per call keeps an earlier answer, still in the title, from being taken for
    // this one. The colon ends the number, so "answer 1: " is no prefix of "answer 10: ".
    static std::atomic<int> asked { 0 };
    std::string const tag = fmt::format("answer {}: ", ++asked);
    std::string const id = answer_task().id;
    // A script run before the page's own has started is lost: the page says when it listens.
    auto const listening = [&] {
        auto shared = shared_state(app).lock();
        return shared->part<PanelState>().panel_listening;
    };
    if (!eventually(listening, limit))
        return "no page";
    auto window = app.window("panel");
    if (!window)
        return "no panel";
    // Doubled braces are fmt's escape for single ones. `body` goes in as an argument, so its own
    // braces stay single; id and tag are dumped as JSON to become quoted script strings. For the
    // body "return 1 + 1" the first call's title is "answer 1: 2" and the result "2"; a returned
    // string keeps its JSON quotes. A thrown error comes back as its text.
    std::string const script = fmt::format(
        "(async () => {{"
        "  const until = async (test) => {{"
        "    for (let i = 0; i < 1200; ++i) {{"
        "      const value = test();"
        "      if (value) return value;"
        "      await new Promise((done) => setTimeout(done, 50));"
        "    }}"
        "    return false;"
        "  }};"
        "  const key = () => document.activeElement && document.activeElement.dataset"
        "    ? document.activeElement.dataset.key || document.activeElement.tagName : null;"
        "  const drawn = () => document.documentElement.dataset.art === 'ready'"
        "    && [document, ...[...document.querySelectorAll('zelvo-mascot')].map((bird) => bird.shadowRoot)]"
        "      .every((root) => !root || [...root.querySelectorAll('img')].every((img) => img.hidden"
        "        || (img.complete && img.naturalWidth > 0)));"
        "  const frames = () => new Promise((done) => requestAnimationFrame(() => "
        "requestAnimationFrame(done)));"
        "  let answer;"
        "  try {{ answer = await (async () => {{ {} }})(); }} catch (error) {{ answer = String(error); }}"
        "  zelvoHost.renameTask({}, {} + JSON.stringify(answer));"
        "}})();",
        body, nlohmann::json(id).dump(), nlohmann::json(tag).dump());
    if (!window->eval(script))
        return "no script";
    std::string answer = "no answer";
    // The limit starts afresh here, so with the wait for the page the whole call can take about
    // twice `limit`.
    eventually(
        [&] {
            auto shared = shared_state(app).lock();
            for (auto const& task : shared->store.tasks)
                if (task.id == id && task.title.starts_with(tag)) {
                    answer = task.title.substr(tag.size());
                    return true;
                }
            return false;
        },
        limit);
    return answer;
}

} // namespace zelvo::test

// A second start of this test program, as the second-start test makes one:
// it claims the instance at the path given and ends before any test runs, with
// 0 when it handed its arguments over, 2 when it found nobody, 3 on an error.
#include "shell/gtk/single_instance.hpp"

namespace {

// Initialised before main, which is what puts it ahead of the tests. Without the variable it
// returns 0 and the program goes on as usual.
[[maybe_unused]] int const second_start = [] {
    char const* path = std::getenv("ZELVO_TEST_SECOND_START");
    if (!path)
        return 0;
    // No argv is at hand before main, so the arguments come from the kernel, which ends each with
    // a NUL; the program's own name is the first.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');)
        args.push_back(arg);
    auto working_dir = std::filesystem::current_path().string();
    auto claim = zelvo::shell::gtk::claim_instance(path, args, working_dir);
    ::_exit(!claim ? 3 : std::holds_alternative<zelvo::shell::gtk::HandedOver>(*claim) ? 0 : 2);
}();

} // namespace
