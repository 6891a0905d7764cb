#pragma once

// The bird installed in a headless application as the setup step installs
// it, after a hub without sources and the panel, over a store on a scratch database, with the program's clock
// a manual one, the desktop's lock and idle readings and the speech scripted, and short ways to act as the
// page, the menus and the desktop.

#include "app/delayed_jobs.hpp"
#include "app/desktop_events.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "app/speech_calls.hpp"
#include "bird/bird_state.hpp"
#include "bird/bird_update.hpp"
#include "bird/install.hpp"
#include "hub/hub.hpp"
#include "hub/install.hpp"
#include "os/clock.hpp"
#include "panel/install.hpp"
#include "panel/panel_window.hpp"
#include "shell/headless/headless_script.hpp"
#include "store/database.hpp"
#include "support/temp_folder.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelvo::testing {

inline constexpr int64_t bird_start_ms = 1'700'000'000'000;

// One display as the headless shell takes it: the work area and the whole
// area the same unless given.
inline shell::Monitor display(std::string name, shell::PhysicalRect work, double scale = 1.0,
    std::optional<shell::PhysicalRect> bounds = std::nullopt)
{
    return { std::move(name), bounds.value_or(work), work, scale };
}

class BirdFixture : public ::testing::Test {
protected:
    std::shared_ptr<shell::HeadlessBackend> backend { std::make_shared<shell::HeadlessBackend>() };
    shell::HeadlessScript script { *backend };
    std::unique_ptr<shell::Application> application;
    TempFolder folder;

    std::mutex desk_mutex;
    DeskState desk;
    std::atomic<int> desk_reads { 0 };
    std::mutex speech_mutex;
    std::vector<std::string> spoken; // "start:<title>" and "stop", in order

    void SetUp() override
    {
        script.clock().set_now_ms(bird_start_ms);
        set_clock(&script.clock());
    }

    void TearDown() override
    {
        application.reset();
        set_clock(nullptr);
    }

    // Everything the setup step does for the bird: `prepare` may change the
    // store and the desktop before the bird installs.
    void start(std::function<void(Store&)> const& prepare = {})
    {
        shell::AppBuilder builder;
        builder.services(backend->services());
        builder.on_page_call(route_page_call);
        builder.on_menu_event(on_menu_event);
        builder.on_shortcut(on_global_shortcut);
        builder.on_second_start(on_second_instance);
        auto built = builder.build(backend);
        ASSERT_TRUE(built) << built.error();
        application = std::move(*built);

        auto connection = open_database(folder / "zelvo.db");
        ASSERT_TRUE(connection) << connection.error().text;
        Store store;
        store.connection = std::move(*connection);
        store.database_path = folder / "zelvo.db";
        if (prepare)
            prepare(store);
        Shared shared(std::move(store));
        (void)shared.add_part(mood_from(shared.store));
        (void)app().manage(std::make_shared<SharedCell>(std::move(shared)));
        install_service_threads(app());
        install_page_channels(app());
        install_desktop_events(app());
        install_delayed_jobs(app());
        // The hub with no source, as the setup step leaves it before the source features add theirs.
        register_hub(app(), std::make_shared<Hub>());
        register_speech(app(),
            { [this](shell::App const&, std::string const& title) { note_speech("start:" + title); },
                [this](shell::App const&) { note_speech("stop"); } });
        set_desk_reader(app(), [this] {
            ++desk_reads;
            std::lock_guard lock(desk_mutex);
            return desk;
        });
        // The installs run on the UI thread, as the setup step does.
        std::expected<void, std::string> installed;
        auto ran = app().ask_ui<bool>([&]() -> std::expected<bool, std::string> {
            installed = install_panel(app(), {});
            if (installed)
                installed = install_bird(app(), {});
            return true;
        });
        ASSERT_TRUE(ran) << ran.error();
        ASSERT_TRUE(installed) << installed.error();
        shared_state(app()).forbid_waiting_on([a = app()] { return a.on_ui_thread(); });
        release_service_threads(app());
        // The install's own update, then the first lock and idle check's, which runs on the pool.
        ASSERT_TRUE(eventually([&] { return emitted("zelvo:update").size() >= 2; }));
    }

    shell::App app() const { return application->handle(); }

    void set_desk(DeskState state)
    {
        std::lock_guard lock(desk_mutex);
        desk = state;
    }

    void note_speech(std::string what)
    {
        std::lock_guard lock(speech_mutex);
        spoken.push_back(std::move(what));
    }
    std::vector<std::string> speech()
    {
        std::lock_guard lock(speech_mutex);
        return spoken;
    }
    void forget_speech()
    {
        std::lock_guard lock(speech_mutex);
        spoken.clear();
    }

    // Runs with the shared lock held.
    template<typename Body> auto with_shared(Body body)
    {
        auto shared = shared_state(app()).lock();
        return body(*shared);
    }

    ChannelAnswer avatar(std::string const& channel, nlohmann::json const& arg = nullptr)
    {
        return run_channel(app(), "avatar", channel, arg);
    }
    ChannelAnswer bubble(std::string const& channel, nlohmann::json const& arg = nullptr)
    {
        return run_channel(app(), "bubble", channel, arg);
    }
    // A menu choice, carried out on this thread.
    bool choose(std::string const& id) { return run_menu_item(app(), id); }

    // Window commands are carried out on the UI thread after the caller moves
    // on: each look first lets it catch up.
    std::optional<shell::HeadlessWindow> window(std::string const& label)
    {
        script.sync();
        return script.window(label);
    }

    std::optional<shell::HeadlessTray> tray()
    {
        script.sync();
        return script.tray("main");
    }

    std::vector<nlohmann::json> log()
    {
        script.sync();
        return script.log();
    }
    void clear_log()
    {
        script.sync();
        script.clear_log();
    }

    // The log's entries of one type (and window), oldest first.
    std::vector<nlohmann::json> entries(std::string const& type, std::string const& label = {})
    {
        std::vector<nlohmann::json> found;
        script.sync();
        for (auto const& entry : script.log())
            if (entry.value("type", "") == type && (label.empty() || entry.value("window", "") == label))
                found.push_back(entry);
        return found;
    }
    // The payloads of one event sent to one window.
    std::vector<nlohmann::json> emitted(std::string const& event, std::string const& label = "avatar")
    {
        std::vector<nlohmann::json> payloads;
        for (auto const& entry : entries("emit", label))
            if (entry.value("event", "") == event)
                payloads.push_back(entry["payload"]);
        return payloads;
    }
    std::optional<nlohmann::json> last_update()
    {
        auto updates = emitted("zelvo:update");
        if (updates.empty())
            return std::nullopt;
        return updates.back();
    }

    void set_monitors(std::vector<shell::Monitor> monitors, std::optional<std::size_t> primary = 0)
    {
        script.set_monitors(std::move(monitors), primary);
    }

    shell::PhysicalPosition bird_at()
    {
        auto bird = window("avatar");
        return bird ? bird->position : shell::PhysicalPosition {};
    }

    // Moves the program's clock; the delayed jobs due by then run on the pool.
    void advance(int64_t ms) { script.clock().advance_ms(ms); }

    // Returns once a job queued now and due at once has run: the delayed jobs
    // due by now went to the pool before it. A test that shows a job is not due
    // yet waits for this instead of a while.
    void ran_due_jobs()
    {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        run_after(app(), 0, [ran](shell::App const&) { ran->store(true); });
        ASSERT_TRUE(eventually([&] { return ran->load(); }));
        script.sync();
    }

    // Polls until `condition` holds, for what other threads do in their own time.
    static bool eventually(
        std::function<bool()> const& condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        auto const end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

} // namespace zelvo::testing
