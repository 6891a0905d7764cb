/*
 * Runs the program on the headless backend while a detached thread serves requests from standard
 * input. drive() builds the application, announces "ready", starts the thread and blocks in the
 * application's loop until an exit. On the thread, Driver::serve() parses each line, handle()
 * deals with invoke and quit, whose success has no direct answer, and carry_out() answers the
 * rest. Answers, log entries and the ready and exit lines share one Output, whose lock keeps them
 * whole. The log listener and the manual clock have to be in place before the application is
 * built.
 */
#include "shell/headless/driver.hpp"

#include "os/clock.hpp"
#include "os/exit_signals.hpp"
#include "os/log.hpp"
#include "shell/bounded_json.hpp"
#include "shell/headless/headless_script.hpp"
#include "shell/headless/protocol.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>

namespace zelvo::shell {

namespace {

using nlohmann::json;

// One line per message, written whole, so lines from several threads never mix.
class Output {
public:
    // The compact form keeps a message on one line, because newlines inside texts are escaped.
    // Bytes that are not valid UTF-8 become replacement characters, where the default handler
    // would throw.
    void write(json const& message)
    {
        std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
        line.push_back('\n');
        std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        // Standard output to a pipe is block-buffered, so without the flush the reader could wait
        // for an answer that is still held here.
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
};

// What the reading thread works with: its own application handle and script, and a reference to
// the output, which is static in drive() and so outlives this object.
struct Driver {
    App app;
    HeadlessScript script;
    Output& out;
    bool manual_clock { false };

    void answer(json const& id, std::expected<json, std::string> const& result)
    {
        answer_to(out, id, result);
    }

    // Static, with the output passed in, so that the callback of an invoke can answer without
    // holding a pointer to the Driver.
    static void answer_to(Output& out, json const& id, std::expected<json, std::string> const& result)
    {
        json message { { "type", "answer" }, { "id", id }, { "ok", result.has_value() } };
        if (result)
            message["value"] = *result;
        else
            message["error"] = result.error();
        out.write(message);
    }

    // Gives success the value null, so an operation with nothing to tell still answers with "ok"
    // and a "value".
    static std::expected<json, std::string> done(std::expected<void, std::string> const& result)
    {
        if (!result)
            return std::unexpected(result.error());
        return json();
    }

    // Gives no answer when the answer comes later (invoke) or never (quit).
    std::optional<std::expected<json, std::string>> handle(json const& request, json const& id)
    {
        auto op = text(request, "op", "");
        if (!op)
            return std::unexpected(op.error());
        if (*op == "invoke") {
            auto window = text(request, "window", "");
            auto url = text(request, "url", "");
            auto command = text(request, "command", "");
            // All three texts are read by now; the first error in this order is the one answered.
            for (auto const* read : { &window, &url, &command })
                if (!*read)
                    return std::unexpected(read->error());
            json args = request.value("args", json::object());
            // The answer may come after standard input has ended and this driver has gone.
            script.page_call(std::move(*window), std::move(*url), std::move(*command), std::move(args),
                [&out = out, id](PageAnswer result) { answer_to(out, id, result); });
            return std::nullopt;
        }
        // A quit that goes through gets no answer of its own: the "exit" line written by drive()
        // shows its outcome.
        if (*op == "quit") {
            // The process's exit code is one byte: a code it could not exit with is refused.
            auto code = request.contains("code") ? integer<uint8_t>(request, "code") : uint8_t { 0 };
            if (!code)
                return std::unexpected(std::string("\"code\" must be a whole number from 0 to 255"));
            app.exit(*code);
            return std::nullopt;
        }
        return carry_out(*op, request);
    }

    std::expected<json, std::string> carry_out(std::string const& op, json const& request)
    {
        if (op == "window-event") {
            auto window = text(request, "window", "");
            if (!window)
                return std::unexpected(window.error());
            auto event = window_event_from_json(request.value("event", json()));
            if (!event)
                return std::unexpected(event.error());
            // Has to be asked before the event is moved from on the next line. Only the answer to
            // a close request carries "prevented"; other events answer null.
            bool close = std::holds_alternative<CloseRequested>(*event);
            auto prevented = script.send_window_event(*window, std::move(*event));
            if (!prevented)
                return std::unexpected(prevented.error());
            return close ? json { { "prevented", *prevented } } : json();
        }
        if (op == "monitors") {
            auto list = request.find("monitors");
            if (list == request.end() || !list->is_array())
                return std::unexpected(std::string("\"monitors\" must be a list"));
            std::vector<Monitor> monitors;
            // One bad entry refuses the whole request before set_monitors() is reached, so the
            // earlier list stays in force.
            for (auto const& value : *list) {
                auto monitor = monitor_from_json(value);
                if (!monitor)
                    return std::unexpected(monitor.error());
                monitors.push_back(std::move(*monitor));
            }
            // Left out, "primary" means the first monitor, or none when the list is empty; null
            // means none; a number is an index from 0. With two monitors, 1 is the last index
            // taken and 2 is refused below.
            std::optional<std::size_t> primary;
            if (!monitors.empty())
                primary = 0;
            if (request.contains("primary") && request["primary"].is_null())
                primary = std::nullopt;
            else if (request.contains("primary")) {
                auto index = integer<std::size_t>(request, "primary");
                if (!index)
                    return std::unexpected(index.error());
                primary = *index;
            }
            // Also refuses an index given with an empty list, since 0 >= 0.
            if (primary && *primary >= monitors.size())
                return std::unexpected(std::string("\"primary\" names no monitor of the list"));
            script.set_monitors(std::move(monitors), primary);
            return json();
        }
        if (op == "cursor") {
            auto x = number(request, "x");
            auto y = number(request, "y");
            if (!x)
                return std::unexpected(x.error());
            if (!y)
                return std::unexpected(y.error());
            script.set_cursor({ *x, *y });
            return json();
        }
        if (op == "tray") {
            auto tray = text(request, "tray", "main");
            if (!tray)
                return std::unexpected(tray.error());
            auto event = tray_event_from_json(request.value("event", json::object()));
            if (!event)
                return std::unexpected(event.error());
            return done(script.send_tray_event(*tray, std::move(*event)));
        }
        if (op == "menu") {
            auto item = text(request, "item", "");
            if (!item)
                return std::unexpected(item.error());
            return done(script.choose_menu_item(*item));
        }
        if (op == "shortcut") {
            auto written = text(request, "shortcut", "Ctrl+Alt+K");
            if (!written)
                return std::unexpected(written.error());
            auto shortcut = parse_shortcut(*written);
            if (!shortcut)
                return std::unexpected(shortcut.error());
            auto state = text(request, "state", "pressed");
            // A value of the wrong type and an unknown word share this one message.
            if (!state || (*state != "pressed" && *state != "released"))
                return std::unexpected(std::string("\"state\" must be \"pressed\" or \"released\""));
            return done(script.press_shortcut(
                *shortcut, *state == "pressed" ? ShortcutState::pressed : ShortcutState::released));
        }
        if (op == "second-start") {
            std::vector<std::string> args;
            // The list may be left out, which means no arguments. Its entries are all checked
            // before the copying, as get<std::string>() throws on a value of another type.
            if (auto list = request.find("args"); list != request.end()) {
                if (!list->is_array()
                    || !std::ranges::all_of(*list, [](json const& arg) { return arg.is_string(); }))
                    return std::unexpected(std::string("\"args\" must be a list of texts"));
                for (auto const& arg : *list)
                    args.push_back(arg.get<std::string>());
            }
            auto cwd = text(request, "cwd", "");
            if (!cwd)
                return std::unexpected(cwd.error());
            return done(script.second_start(std::move(args), *cwd));
        }
        if (op == "fail") {
            auto what = text(request, "what", "");
            auto window = text(request, "window", "");
            auto on = boolean(request, "on", true);
            if (!what)
                return std::unexpected(what.error());
            if (!window)
                return std::unexpected(window.error());
            if (!on)
                return std::unexpected(on.error());
            script.fail(*what, *window, *on);
            return json();
        }
        if (op == "clock")
            return move_clock(request);
        if (op == "state")
            return state();
        return std::unexpected("Unknown op \"" + op + "\"");
    }

    std::expected<json, std::string> move_clock(json const& request)
    {
        if (!manual_clock)
            return std::unexpected(std::string("The clock moves only when started with --manual-clock"));
        std::optional<int64_t> set;
        std::optional<int64_t> advance;
        // Both numbers are read before the clock is touched, so a bad "advance" leaves it alone
        // even when "set" is good.
        for (auto [key, slot] : { std::pair { "set", &set }, std::pair { "advance", &advance } }) {
            if (!request.contains(key))
                continue;
            auto value = integer<int64_t>(request, key);
            if (!value)
                return std::unexpected(value.error());
            *slot = *value;
        }
        // When both are given, "set" goes first and "advance" counts from there.
        if (set)
            script.clock().set_now_ms(*set);
        if (advance)
            script.clock().advance_ms(*advance);
        // Answered once the program's timers have seen the new time, so that a test can tell
        // that what is not yet due stayed undone without waiting a while for it. Bounded: a
        // timer's check that never ends is the program's fault, for the test to find.
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline runs on the real steady clock, because the manual one stands still during
        // the wait. Once it passes, the answer goes out all the same, with no sign that timers
        // were still busy.
        while (!clock_waiters_settled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return json { { "now", script.clock().now_ms() } };
    }

    json state()
    {
        script.sync();
        json windows = json::object();
        // A window may close between listing the labels and asking for its state; it is then left
        // out.
        for (auto const& label : app.window_labels())
            if (auto window = script.window(label))
                windows[label] = window_state_json(*window);
        json trays = json::object();
        if (auto tray = script.tray("main"))
            trays["main"] = { { "tooltip", tray->tooltip }, { "menu", menu_json(tray->menu) },
                { "icon", { { "width", tray->icon.width }, { "height", tray->icon.height } } } };
        json shortcuts = json::array();
        for (auto const& shortcut : script.shortcuts())
            shortcuts.push_back(shortcut_text(shortcut));
        return { { "windows", windows }, { "trays", trays }, { "shortcuts", shortcuts },
            { "startAtLogin", script.start_at_login_on() } };
    }

    // Serves one request per line, in order, until standard input ends. The next line is read only
    // after handle() returns, so a clock request that waits for timers holds up those behind it.
    void serve(std::istream& in)
    {
        std::string line;
        while (std::getline(in, line)) {
            auto request = parse_bounded_json(line);
            // No id can be read from a line that does not parse, so the answer carries null. The
            // loop then goes on with the next line.
            if (!request) {
                answer(nullptr, std::unexpected("Bad request: " + request.error()));
                continue;
            }
            if (!request->is_object()) {
                answer(nullptr, std::unexpected(std::string("Bad request: a request must be a JSON object")));
                continue;
            }
            // The id comes back unchanged in the answer, whatever its JSON type; a request without
            // one is answered with null.
            json id = request->value("id", json());
            // An exception costs this request alone. Its text goes to diagnostic(), while the
            // answer gets a general message.
            try {
                if (auto result = handle(*request, id))
                    answer(id, *result);
            } catch (std::exception const& error) {
                diagnostic("Zelvo: a headless request failed: {}", error.what());
                answer(id, std::unexpected(std::string("The request failed")));
            }
        }
        // Nobody can speak to us any more.
        app.exit(0);
    }
};

} // namespace

// A name whose next argument is not wholly a number is stepped over and the search goes on:
// "--manual-clock x --manual-clock 5" gives 5. A name in last place has nothing after it, so the
// loop stops short of it.
std::optional<int64_t> integer_option(int argc, char** argv, std::string_view name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) != name)
            continue;
        std::string_view value(argv[i + 1]);
        int64_t number = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        // Both checks are needed. from_chars stops at the first foreign character without an
        // error, so "12ab" reads 12 with end short of the text; a number too large for int64_t
        // sets the error instead.
        if (error == std::errc() && end == value.data() + value.size())
            return number;
    }
    return std::nullopt;
}

namespace {

int drive(int argc, char** argv, HeadlessProgram const& program)
{
    // Static because the detached thread may still write after this function has returned.
    static Output out;
    auto backend = std::make_shared<HeadlessBackend>();
    HeadlessScript script(*backend);
    auto start = integer_option(argc, argv, "--manual-clock");
    if (start) {
        // The time is set before the clock is installed, and both before the build, so that the
        // program's setup already reads this time and not the real one.
        script.clock().set_now_ms(*start);
        set_clock(&script.clock());
    }
    // In place before the build, so that entries recorded during setup are written out too.
    script.on_log([](json const& entry) { out.write(entry); });

    AppBuilder builder;
    Services services = backend->services();
    // The data folder is the program's own; the other services stay those of the headless backend.
    services.data_dir = program.data_dir;
    builder.services(std::move(services));
    if (program.configure)
        program.configure(builder);
    auto application = builder.build(backend);
    if (!application) {
        // A failed start gives code 1 without a "ready" or an "exit" line, so a reader must also
        // expect the output just to end.
        diagnostic("Zelvo could not start: {}", application.error());
        return 1;
    }
    // The process ends with _Exit right after the loop, so the application and
    // the shell are never torn down under the threads still using them.
    Application* running = application->release();

    // The end of the session asks for an exit, as on the desktop, so the exit save runs.
    App app = running->handle();
    auto signals = ExitSignals::start([app](int code) { app.exit(code); });
    if (!signals)
        diagnostic("Zelvo: the end of the session will not be noticed: {}", signals.error());

    // Written before the thread starts, so that it comes ahead of every answer.
    out.write({ { "type", "ready" } });
    // Detached because a blocking read of standard input cannot be called off: a join would hang
    // an exit that comes while the input is still open.
    std::thread([driver = Driver { running->handle(), script, out, start.has_value() }]() mutable {
        try {
            // serve() deals with failures of single requests itself. What gets out of it, such as
            // an error while writing an answer, ends the program with code 1.
            driver.serve(std::cin);
        } catch (std::exception const& error) {
            diagnostic("Zelvo: the headless driver failed: {}", error.what());
            driver.app.exit(1);
        }
    }).detach();

    // What the process really exits with: the status keeps the low byte alone.
    int code = running->run() & 0xFF;
    // Reports the masked code, so 256 shows as 0 and -1 as 255. Other threads are still running,
    // so this need not be the last line.
    out.write({ { "type", "exit" }, { "code", code } });
    return code;
}

} // namespace

// Turns an exception from the build or the loop into code 1, so that the caller still gets a code
// to end the process with. No "exit" line is written then.
int run_headless_driver(int argc, char** argv, HeadlessProgram const& program)
{
    try {
        return drive(argc, argv, program);
    } catch (std::exception const& error) {
        diagnostic("Zelvo: the headless program failed: {}", error.what());
        return 1;
    }
}

} // namespace zelvo::shell
