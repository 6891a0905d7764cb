#pragma once

// The panel feature installed on a headless application, as the setup step
// leaves it: a store on a database file of its own, the mood flags, the hub,
// the bird's window on the desktop and the program's clock stopped at a
// fixed time. The bird's updates are counted instead of sent.

#include "app/delayed_jobs.hpp"
#include "app/desktop_events.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "hub/hub.hpp"
#include "os/clock.hpp"
#include "panel/install.hpp"
#include "shell/headless/headless_script.hpp"
#include "store/database.hpp"
#include "support/temp_folder.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace zelvo::testing {

// Wednesday 2025-06-18 16:00 UTC.
inline constexpr int64_t panel_test_now = 1'750'262'400'000;

class PanelFixture {
public:
    explicit PanelFixture(std::function<void(Shared&)> const& seed = {})
    {
        set_clock(&clock);
        auto connection = open_database(folder.path() / "zelvo.db");
        if (!connection) {
            ADD_FAILURE() << connection.error().text;
            return;
        }
        Store store;
        store.connection = std::move(*connection);
        store.database_path = folder.path() / "zelvo.db";
        store.settings.profile.asked = true;
        Shared shared(std::move(store));
        if (seed)
            seed(shared);
        (void)shared.add_part(mood_from(shared.store));

        shell::AppBuilder builder;
        builder.services(backend->services());
        builder.on_page_call(route_page_call);
        builder.on_menu_event(on_menu_event);
        builder.on_shortcut(on_global_shortcut);
        builder.on_second_start(on_second_instance);
        auto built = builder.build(backend);
        if (!built) {
            ADD_FAILURE() << built.error();
            return;
        }
        application = std::move(*built);
        (void)app().manage(std::make_shared<SharedCell>(std::move(shared)));
        install_service_threads(app());
        install_page_channels(app());
        install_desktop_events(app());
        install_delayed_jobs(app());
        (void)app().manage(std::make_shared<Hub>());
        if (auto installed = install_panel(app(), {}); !installed)
            ADD_FAILURE() << installed.error();
        for (auto const& shortcut : registered_shortcuts(app()))
            if (auto registered = app().register_shortcut(shortcut); !registered)
                ADD_FAILURE() << registered.error();
        register_avatar_update(app(), [this](shell::App const&, Shared&, nlohmann::json const& extra) {
            std::lock_guard lock(m_mutex);
            m_bird_updates.push_back(extra);
        });
        shared_state(app()).forbid_waiting_on([app = app()] { return app.on_ui_thread(); });
        release_service_threads(app());
    }
    PanelFixture(PanelFixture const&) = delete;
    PanelFixture& operator=(PanelFixture const&) = delete;
    ~PanelFixture()
    {
        application.reset();
        set_clock(nullptr);
    }

    shell::App app() const { return application->handle(); }

    // The bird's window, as the bird feature makes it: (88 + 112) x (58 + 112)
    // logical pixels with its top-left at `x`, `y`.
    void place_bird(int32_t x, int32_t y)
    {
        if (!app().window("avatar")) {
            shell::WindowOptions options;
            options.label = "avatar";
            options.page = "avatar.html";
            options.inner_size = { 200, 170 };
            options.focused = false;
            options.focusable = false;
            ASSERT_TRUE(app().create_window(std::move(options)));
        }
        ASSERT_TRUE(app().window("avatar")->set_position({ x, y }));
        script.sync();
    }

    template<typename Step> auto locked(Step&& step)
    {
        auto shared = shared_state(app()).lock();
        return step(*shared);
    }

    std::vector<nlohmann::json> bird_updates() const
    {
        std::lock_guard lock(m_mutex);
        return m_bird_updates;
    }

    // The panel window as the desktop has it now.
    std::optional<shell::HeadlessWindow> panel()
    {
        script.sync();
        return script.window("panel");
    }

    // Payloads of the events of this name sent to the panel, in order.
    std::vector<nlohmann::json> panel_events(std::string const& event)
    {
        script.sync();
        std::vector<nlohmann::json> payloads;
        for (auto const& entry : script.log())
            if (entry.value("type", "") == "emit" && entry.value("window", "") == "panel"
                && entry.value("event", "") == event)
                payloads.push_back(entry["payload"]);
        return payloads;
    }

    // Polls until the condition holds, for work that jobs do on the pool.
    static bool eventually(std::function<bool()> const& condition)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempFolder folder;
    ManualClock clock { panel_test_now };
    std::shared_ptr<shell::HeadlessBackend> backend { std::make_shared<shell::HeadlessBackend>() };
    shell::HeadlessScript script { *backend };
    std::unique_ptr<shell::Application> application;

private:
    mutable std::mutex m_mutex;
    std::vector<nlohmann::json> m_bird_updates;
};

} // namespace zelvo::testing
