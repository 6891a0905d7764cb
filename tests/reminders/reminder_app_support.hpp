#pragma once

// A headless application with the shared state the reminders use, a bubble
// and a panel that record what the reminders ask of them, and hooks in place
// of the updater and the sound server.

#include "app/bird_lines.hpp"
#include "app/mood.hpp"
#include "app/reminder_marks.hpp"
#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "os/clock.hpp"
#include "reminder_support.hpp"
#include "reminders/announce.hpp"
#include "reminders/reminder_state.hpp"
#include "shell/headless/headless_script.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace zelvo::testing {

struct ReminderRecord {
    std::mutex mutex;
    std::vector<nlohmann::json> announcements;
    int panel_refreshes { 0 };
    int microphone_asked { 0 };
    bool microphone_busy { false };
    bool update_line { false };
};

class ReminderApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_clock(&clock);
        auto built = shell::AppBuilder {}.build(backend);
        ASSERT_TRUE(built) << built.error();
        application = std::move(*built);
        Shared shared(memory_store());
        shared.add_part(Mood {});
        shared.add_part(ReminderMarks {});
        shared.add_part(reminder_state_at(clock.now_ms()));
        ASSERT_TRUE(app().manage(std::make_shared<SharedCell>(std::move(shared))));
        register_bubble_line(
            app(), [record = record](shell::App const&, Shared&, std::string const& title, bool silent) {
                std::lock_guard lock(record->mutex);
                record->announcements.push_back(line(title, silent));
            });
        register_panel_data(app(), [record = record](shell::App const&, Shared&) {
            std::lock_guard lock(record->mutex);
            ++record->panel_refreshes;
        });
        ReminderHooks hooks;
        hooks.announce_update_once = [record = record](shell::App const&) { return record->update_line; };
        hooks.microphone_in_use = [record = record] {
            std::lock_guard lock(record->mutex);
            ++record->microphone_asked;
            return record->microphone_busy;
        };
        ASSERT_TRUE(app().manage(std::make_shared<ReminderHooks>(std::move(hooks))));
    }

    void TearDown() override
    {
        application.reset();
        set_clock(nullptr);
    }

    shell::App app() const { return application->handle(); }
    SharedLock lock() const { return shared_state(app()).lock(); }

    std::vector<nlohmann::json> announcements()
    {
        std::lock_guard lock(record->mutex);
        return record->announcements;
    }

    static nlohmann::json line(std::string const& title, bool silent)
    {
        return { { "reminder", { { "silent", silent }, { "title", title } } } };
    }

    ManualClock clock { 1'700'000'000'000 };
    std::shared_ptr<shell::HeadlessBackend> backend { std::make_shared<shell::HeadlessBackend>() };
    std::unique_ptr<shell::Application> application;
    std::shared_ptr<ReminderRecord> record { std::make_shared<ReminderRecord>() };
};

} // namespace zelvo::testing
