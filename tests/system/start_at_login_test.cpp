/*
 * Checks how the start-at-login setting is switched and kept in step with the system, on a
 * headless app with a database in memory. A test first calls install(), which registers a
 * LoginStart: its packaged flag chooses between the shell's own service and a startup task whose
 * answer decides the setting. The hooks in it record the actions, panel refreshes and panel
 * commands, which the tests compare with the setting in memory and in the database. The last test
 * checks which state names count as on.
 */
#include "app/shared.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "shell/headless/headless_script.hpp"
#include "store/database.hpp"
#include "system/start_at_login.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace zelvo::testing {
namespace {

using namespace std::chrono_literals;

class StartAtLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_diagnostic_sink([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
        shell::AppBuilder builder;
        builder.services(backend->services());
        auto built = builder.build(backend);
        ASSERT_TRUE(built) << built.error();
        application = std::move(*built);
        // Lives only as long as its connection, so no test sees another's settings.
        auto connection = open_database(":memory:");
        ASSERT_TRUE(connection);
        Store store;
        store.connection = std::move(*connection);
        // shared_state(app()) is used by the tests and by setting(), so the shared state is put in
        // place here, before they run.
        ASSERT_TRUE(app().manage(std::make_shared<SharedCell>(Shared(std::move(store)))));
    }

    void TearDown() override
    {
        // The app goes first, while the sink and the lists its hooks write to still exist.
        application.reset();
        set_diagnostic_sink(nullptr);
    }

    // A packaged install whose task answers `state` (or fails with it) to each call.
    void install(bool packaged, std::expected<std::string, std::string> answer = std::string("Enabled"))
    {
        LoginStart login;
        login.packaged = packaged;
        // The answer is captured by value, since the task is called after install() has returned.
        // The lock is there because the packaged switch calls it from the blocking pool.
        login.startup_task = [this, answer](std::string_view action) {
            std::lock_guard lock(mutex);
            actions.emplace_back(action);
            return answer;
        };
        login.emit_panel_data = [this](shell::App const&, Shared&) {
            std::lock_guard lock(mutex);
            ++refreshes;
        };
        login.send_panel_command = [this](shell::App const&, Shared&, nlohmann::json const& payload) {
            std::lock_guard lock(mutex);
            commands.push_back(payload);
        };
        ASSERT_TRUE(app().manage(std::make_shared<LoginStart>(std::move(login))));
    }

    shell::App app() const { return application->handle(); }
    // The lock is a temporary and is released as soon as the value has been read.
    bool setting() const { return shared_state(app()).lock()->store.settings.start_at_login; }

    // The setting as saved in the database.
    std::optional<bool> saved_setting() const
    {
        auto shared = shared_state(app()).lock();
        // Reads the stored JSON, so a change made only in memory does not pass. SQLite gives a
        // JSON true as 1 and false as 0; a missing row gives no value rather than false.
        auto statement = shared->store.connection.prepare(
            "SELECT json_extract(value, '$.startAtLogin') FROM meta WHERE key = 'settings'");
        if (!statement || !statement->step().value_or(false))
            return std::nullopt;
        return statement->column_int64(0) != 0;
    }

    // Waits for the blocking pool's job to have answered.
    void settle()
    {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            {
                std::lock_guard lock(mutex);
                // A packaged switch that succeeds refreshes the panel twice, at the switch and
                // after the answer, while a failing task logs a line instead. When the time runs
                // out this simply returns, and the caller's checks fail.
                if (refreshes >= 2 || !lines.empty())
                    return;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    std::shared_ptr<shell::HeadlessBackend> backend { std::make_shared<shell::HeadlessBackend>() };
    // Built from the backend, so it has to be declared after it.
    shell::HeadlessScript script { *backend };
    std::unique_ptr<shell::Application> application;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> actions;
    std::vector<nlohmann::json> commands;
    int refreshes { 0 };
};

TEST_F(StartAtLogin, AnInstallOfItsOwnAsksTheShellAndKeepsTheWish)
{
    install(false);
    // The temporary lock lasts until the end of the statement, so the shared state stays locked
    // during the whole call.
    set_start_at_login(app(), *shared_state(app()).lock(), true);
    EXPECT_TRUE(setting());
    EXPECT_EQ(saved_setting(), true);
    EXPECT_TRUE(script.start_at_login_on());
    set_start_at_login(app(), *shared_state(app()).lock(), false);
    EXPECT_FALSE(script.start_at_login_on());
    // One for each of the two switches: without a task there is no later answer to show.
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(actions.empty()) << "no startup task";
    EXPECT_TRUE(commands.empty()) << "no toast";
}

TEST_F(StartAtLogin, AShellThatFailsIsReportedAndTheWishStays)
{
    install(false);
    script.fail("start-at-login");
    set_start_at_login(app(), *shared_state(app()).lock(), true);
    // The failure is only logged; the setting is not turned back to what the shell managed.
    EXPECT_TRUE(setting());
    EXPECT_EQ(lines, std::vector<std::string> { "Zelvo: start at login: Headless failure: start-at-login" });
}

// `wish` is what the user switches to, `state` what the task answers, `setting` what must be kept
// in the end, and `toast` whether the user is sent to the desktop's own settings.
struct TaskCase {
    char const* name;
    bool wish;
    char const* state;
    bool setting;
    bool toast;
};

class PackagedStartAtLogin : public StartAtLogin, public ::testing::WithParamInterface<TaskCase> { };

TEST_P(PackagedStartAtLogin, TheSettingFollowsTheTask)
{
    auto const& c = GetParam();
    install(true, std::string(c.state));
    // Starts as the opposite of the wish, so that the call is a real switch.
    shared_state(app()).lock()->store.settings.start_at_login = !c.wish;
    set_start_at_login(app(), *shared_state(app()).lock(), c.wish);
    settle();
    EXPECT_EQ(actions, std::vector<std::string> { c.wish ? "enable" : "disable" });
    EXPECT_EQ(setting(), c.setting);
    EXPECT_EQ(saved_setting(), c.setting);
    EXPECT_EQ(refreshes, 2);
    if (c.toast) {
        nlohmann::json const toast
            = { { "toast", "Turn Zelvo on in your desktop's Startup Applications settings" } };
        EXPECT_EQ(commands, std::vector { toast });
    } else {
        EXPECT_TRUE(commands.empty());
    }
    EXPECT_FALSE(script.start_at_login_on()) << "the shell's service is not the packaged way";
}

// The answer wins over the wish: `EnabledByPolicy` leaves the setting on although off was asked
// for. The toast comes only when on was asked for and the answer is not an enabled state, which
// includes an unknown one such as `Paused`.
INSTANTIATE_TEST_SUITE_P(States, PackagedStartAtLogin,
    ::testing::Values(TaskCase { "on_enabled", true, "Enabled", true, false },
        TaskCase { "on_disabled_by_user", true, "DisabledByUser", false, true },
        TaskCase { "on_disabled_by_policy", true, "DisabledByPolicy", false, true },
        TaskCase { "on_unknown_state", true, "Paused", false, true },
        TaskCase { "off_disabled", false, "Disabled", false, false },
        TaskCase { "off_enabled_by_policy", false, "EnabledByPolicy", true, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(StartAtLogin, APackagedTaskThatFailsIsReportedAndTheWishStays)
{
    install(
        true, std::unexpected(std::string("the desktop's autostart entry could not be read or changed: no")));
    set_start_at_login(app(), *shared_state(app()).lock(), true);
    settle();
    // An error says nothing about the real state, so the wish is kept, unlike after an answer of
    // `Disabled`.
    EXPECT_TRUE(setting());
    EXPECT_EQ(lines,
        std::vector<std::string> {
            "Zelvo: start at login: the desktop's autostart entry could not be read or changed: no" });
}

TEST_F(StartAtLogin, AnOlderAnswerGivesWayToANewerSwitch)
{
    install(true, std::string("Enabled"));
    // The user switched off again before the task answered the switch on.
    startup_task_set(app(), true);
    // The setting is off while the answer belongs to a switch on, so the answer is dropped without
    // a save or a refresh.
    EXPECT_FALSE(setting());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(StartAtLogin, AtTheStartTheSettingFollowsATaskChangedOutside)
{
    install(true, std::string("Enabled"));
    // The setting is still off and the task says `Enabled`, so the setting is turned on, saved and
    // shown once.
    startup_task_get(app());
    EXPECT_TRUE(setting());
    EXPECT_EQ(saved_setting(), true);
    EXPECT_EQ(refreshes, 1);
    startup_task_get(app());
    EXPECT_EQ(refreshes, 1) << "no change, no refresh";
}

// Calls the task built on the shell's service directly, not the recorded one from install(). The
// state it returns is the one after the action, and an unknown action is an error that names it.
TEST_F(StartAtLogin, TheAutostartTaskOverTheShell)
{
    install(true);
    EXPECT_EQ(autostart_task_call(app(), "get"), "Disabled");
    EXPECT_EQ(autostart_task_call(app(), "enable"), "Enabled");
    EXPECT_TRUE(script.start_at_login_on());
    EXPECT_EQ(autostart_task_call(app(), "disable"), "Disabled");
    EXPECT_EQ(
        autostart_task_call(app(), "start"), std::unexpected(std::string("unknown startup action start")));
    script.fail("start-at-login");
    // The shell's own message follows a fixed text, the same form that the failing packaged task
    // above uses.
    EXPECT_EQ(autostart_task_call(app(), "get"),
        std::unexpected(std::string(
            "the desktop's autostart entry could not be read or changed: Headless failure: start-at-login")));
}

// Names are compared exactly: `enabled` in small letters and an empty name both count as off.
TEST(StartupState, OnlyTheEnabledStatesStartTheProgram)
{
    for (auto state : { "Enabled", "EnabledByPolicy" })
        EXPECT_TRUE(startup_state_is_on(state)) << state;
    for (auto state : { "Disabled", "DisabledByUser", "DisabledByPolicy", "enabled", "" })
        EXPECT_FALSE(startup_state_is_on(state)) << state;
}

} // namespace
} // namespace zelvo::testing
