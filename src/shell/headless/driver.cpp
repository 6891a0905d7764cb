#include "shell/headless/driver.hpp"

#include "os/clock.hpp"
#include "os/exit_signals.hpp"
#include "os/log.hpp"
#include "shell/headless/headless_script.hpp"
#include "shell/headless/protocol.hpp"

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
    void write(json const& message)
    {
        std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
        line.push_back('\n');
        std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
};

struct Driver {
    App app;
    HeadlessScript script;
    Output& out;
    bool manual_clock { false };

    void answer(json const& id, std::expected<json, std::string> const& result)
    {
        answer_to(out, id, result);
    }

    static void answer_to(Output& out, json const& id, std::expected<json, std::string> const& result)
    {
        json message { { "type", "answer" }, { "id", id }, { "ok", result.has_value() } };
        if (result)
            message["value"] = *result;
        else
            message["error"] = result.error();
        out.write(message);
    }

    std::string text(json const& request, char const* key, std::string fallback = {}) const
    {
        auto found = request.find(key);
        if (found == request.end())
            return fallback;
        return found->get<std::string>();
    }

    static std::expected<json, std::string> done(std::expected<void, std::string> const& result)
    {
        if (!result)
            return std::unexpected(result.error());
        return json();
    }

    // Gives no answer when the answer comes later (invoke) or never (quit).
    std::optional<std::expected<json, std::string>> handle(json const& request, json const& id)
    {
        std::string op = text(request, "op");
        if (op == "invoke") {
            json args = request.value("args", json::object());
            // The answer may come after standard input has ended and this driver has gone.
            script.page_call(text(request, "window"), text(request, "url"), text(request, "command"),
                std::move(args), [&out = out, id](PageAnswer result) { answer_to(out, id, result); });
            return std::nullopt;
        }
        if (op == "window-event") {
            auto event = window_event_from_json(request.value("event", json()));
            if (!event)
                return std::unexpected(event.error());
            bool close = std::holds_alternative<CloseRequested>(*event);
            auto prevented = script.send_window_event(text(request, "window"), std::move(*event));
            if (!prevented)
                return std::unexpected(prevented.error());
            return close ? json { { "prevented", *prevented } } : json();
        }
        if (op == "monitors") {
            std::vector<Monitor> monitors;
            for (auto const& value : request.at("monitors")) {
                auto monitor = monitor_from_json(value);
                if (!monitor)
                    return std::unexpected(monitor.error());
                monitors.push_back(std::move(*monitor));
            }
            std::optional<std::size_t> primary;
            if (!monitors.empty())
                primary = 0;
            if (request.contains("primary"))
                primary = request["primary"].is_null()
                    ? std::nullopt
                    : std::optional<std::size_t>(request["primary"].get<std::size_t>());
            if (primary && *primary >= monitors.size())
                return std::unexpected(std::string("\"primary\" names no monitor of the list"));
            script.set_monitors(std::move(monitors), primary);
            return json();
        }
        if (op == "cursor") {
            script.set_cursor({ request.at("x").get<double>(), request.at("y").get<double>() });
            return json();
        }
        if (op == "tray") {
            auto event = tray_event_from_json(request.value("event", json::object()));
            if (!event)
                return std::unexpected(event.error());
            return done(script.send_tray_event(text(request, "tray", "main"), std::move(*event)));
        }
        if (op == "menu")
            return done(script.choose_menu_item(text(request, "item")));
        if (op == "shortcut") {
            auto shortcut = parse_shortcut(text(request, "shortcut", "Ctrl+Alt+K"));
            if (!shortcut)
                return std::unexpected(shortcut.error());
            std::string state = text(request, "state", "pressed");
            if (state != "pressed" && state != "released")
                return std::unexpected(std::string("\"state\" must be \"pressed\" or \"released\""));
            return done(script.press_shortcut(
                *shortcut, state == "pressed" ? ShortcutState::pressed : ShortcutState::released));
        }
        if (op == "second-start") {
            auto args = request.value("args", std::vector<std::string>());
            return done(script.second_start(std::move(args), text(request, "cwd")));
        }
        if (op == "quit") {
            app.exit(request.value("code", 0));
            return std::nullopt;
        }
        if (op == "fail") {
            script.fail(text(request, "what"), text(request, "window"), request.value("on", true));
            return json();
        }
        if (op == "clock") {
            if (!manual_clock)
                return std::unexpected(std::string("The clock moves only when started with --manual-clock"));
            if (request.contains("set"))
                script.clock().set_now_ms(request["set"].get<int64_t>());
            if (request.contains("advance"))
                script.clock().advance_ms(request["advance"].get<int64_t>());
            return json { { "now", script.clock().now_ms() } };
        }
        if (op == "state")
            return state();
        return std::unexpected("Unknown op \"" + op + "\"");
    }

    json state()
    {
        script.sync();
        json windows = json::object();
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

    void serve(std::istream& in)
    {
        std::string line;
        while (std::getline(in, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            json id;
            try {
                json request = json::parse(line);
                if (!request.is_object())
                    throw std::invalid_argument("a request must be a JSON object");
                id = request.value("id", json());
                if (auto result = handle(request, id))
                    answer(id, *result);
            } catch (std::exception const& error) {
                answer(id, std::unexpected(std::string("Bad request: ") + error.what()));
            }
        }
        // Nobody can speak to us any more.
        app.exit(0);
    }
};

} // namespace

std::optional<int64_t> integer_option(int argc, char** argv, std::string_view name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) != name)
            continue;
        std::string_view value(argv[i + 1]);
        int64_t number = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error == std::errc() && end == value.data() + value.size())
            return number;
    }
    return std::nullopt;
}

namespace {

int drive(int argc, char** argv, HeadlessProgram const& program)
{
    static Output out;
    auto backend = std::make_shared<HeadlessBackend>();
    HeadlessScript script(*backend);
    auto start = integer_option(argc, argv, "--manual-clock");
    if (start) {
        script.clock().set_now_ms(*start);
        set_clock(&script.clock());
    }
    script.on_log([](json const& entry) { out.write(entry); });

    AppBuilder builder;
    Services services = backend->services();
    services.data_dir = program.data_dir;
    builder.services(std::move(services));
    if (program.configure)
        program.configure(builder);
    auto application = builder.build(backend);
    if (!application) {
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

    out.write({ { "type", "ready" } });
    std::thread([driver = Driver { running->handle(), script, out, start.has_value() }]() mutable {
        try {
            driver.serve(std::cin);
        } catch (std::exception const& error) {
            diagnostic("Zelvo: the headless driver failed: {}", error.what());
            driver.app.exit(1);
        }
    }).detach();

    int code = running->run();
    out.write({ { "type", "exit" }, { "code", code } });
    return code;
}

} // namespace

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
