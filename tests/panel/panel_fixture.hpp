#pragma once

// The panel feature installed on a headless application, as the setup step
// leaves it: a store on a database file of its own, the mood flags, the hub,
// the bird's window on the desktop and the program's clock stopped at a
// fixed time. The bird's updates are counted instead of sent.

#include "app/app_fixture.hpp"
#include "app/delayed_jobs.hpp"
#include "app/mood.hpp"
#include "app/window_refresh.hpp"
#include "hub/hub.hpp"
#include "os/clock.hpp"
#include "panel/install.hpp"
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

// The program's clock for as long as it lives.
struct InstalledClock {
    ManualClock clock { panel_test_now };
    InstalledClock() { set_clock(&clock); }
    InstalledClock(InstalledClock const&) = delete;
    InstalledClock& operator=(InstalledClock const&) = delete;
    ~InstalledClock() { set_clock(nullptr); }
};

class PanelFixture {
public:
    explicit PanelFixture(std::function<void(Shared&)> const& seed = {})
        : base(seeded(folder.path() / "zelvo.db", seed))
    {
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
    }

    shell::App app() const { return base.app(); }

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

    // Polls until the condition holds, for work that jobs do on the pool.
    static bool eventually(std::function<bool()> const& condition)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    // A user past the first run, on a database of the program's kind.
    static Shared seeded(std::filesystem::path const& database, std::function<void(Shared&)> const& seed)
    {
        Store store;
        if (auto connection = open_database(database))
            store.connection = std::move(*connection);
        else
            ADD_FAILURE() << connection.error().text;
        store.database_path = database;
        store.settings.profile.asked = true;
        Shared shared(std::move(store));
        if (seed)
            seed(shared);
        (void)shared.add_part(mood_from(shared.store));
        return shared;
    }

    mutable std::mutex m_mutex;
    std::vector<nlohmann::json> m_bird_updates;

public:
    TempFolder folder;
    InstalledClock installed;
    AppFixture base;
    shell::HeadlessScript& script { base.script };
    ManualClock& clock { installed.clock };
};

} // namespace zelvo::testing
