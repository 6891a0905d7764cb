// Start at login through the desktop's real autostart entry: the setting
// switched, the entry written, read back and removed.

#include "app/shared.hpp"
#include "shell/gtk/autostart.hpp"
#include "shell/gtk/desktop_services.hpp"
#include "shell/headless/headless_script.hpp"
#include "store/database.hpp"
#include "support/session_services.hpp"
#include "support/temp_folder.hpp"
#include "system/start_at_login.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::testing {
namespace {

using namespace std::chrono_literals;

// The fixture pairs a headless window backend with the GTK desktop services, so the tests touch a
// real autostart file without opening a window. The store lives in an in-memory database. A test
// calls install before it switches anything, since that call chooses the packaged or the plain
// way.
class LoginEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell::AppBuilder builder;
        builder.services(shell::gtk::desktop_services());
        auto built = builder.build(std::make_shared<shell::HeadlessBackend>());
        ASSERT_TRUE(built) << built.error();
        application = std::move(*built);
        auto connection = open_database(":memory:");
        ASSERT_TRUE(connection);
        Store store;
        store.connection = std::move(*connection);
        ASSERT_TRUE(app().manage(std::make_shared<SharedCell>(Shared(std::move(store)))));
    }

    void install(bool packaged)
    {
        LoginStart login;
        login.packaged = packaged;
        // The action captures its own app handle, because the function outlives this call inside
        // the managed LoginStart.
        login.startup_task
            = [app = app()](std::string_view action) { return autostart_task_call(app, action); };
        ASSERT_TRUE(app().manage(std::make_shared<LoginStart>(std::move(login))));
    }

    shell::App app() const { return application->handle(); }
    bool setting() const { return shared_state(app()).lock()->store.settings.start_at_login; }
    void switch_to(bool wish) { set_start_at_login(app(), *shared_state(app()).lock(), wish); }

    bool eventually(auto const& condition)
    {
        // Polls every 2 ms for up to 30 s. The last check after the loop catches a condition that
        // came true during the final sleep.
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (condition())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return condition();
    }

    // The order of these members matters: config and entry are built from home. Destruction runs
    // backwards, so the application goes before the variable and the folder.
    TempFolder home;
    ScopedEnv config { "XDG_CONFIG_HOME", home.path().string() };
    std::filesystem::path const entry = home / "autostart" / "com.zelvo.desktop.desktop";
    std::unique_ptr<shell::Application> application;
};

TEST_F(LoginEntry, WrittenReadBackAndRemoved)
{
    install(false);
    switch_to(true);
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(app().start_at_login(), true);
    EXPECT_EQ(shell::gtk::autostart_enabled(entry), true);
    switch_to(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(app().start_at_login(), false);
}

// Here the entry is awaited with eventually, where the plain install finds it as soon as switch_to
// returns.
TEST_F(LoginEntry, APackagedInstallFollowsTheEntry)
{
    install(true);
    switch_to(true);
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(entry); }));
    EXPECT_TRUE(setting());

    // The user turns it off in the desktop's own settings, which hide the entry.
    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    // Reading the task's state carries the desktop's choice back into the setting, which goes from
    // true to false while the file stays.
    startup_task_get(app());
    EXPECT_FALSE(setting());
    EXPECT_TRUE(std::filesystem::exists(entry)) << "reading changes nothing";
}

} // namespace
} // namespace zelvo::testing
