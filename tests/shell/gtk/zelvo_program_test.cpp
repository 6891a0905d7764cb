// The zelvo program itself on the desktop: its start, its windows and the end
// of the session, under the private X server of the desktop tests.

#include "desktop_support.hpp"
#include "os/child_process.hpp"
#include "os/child_streams.hpp"
#include "program_x11.hpp"
#include "store/database.hpp"
#include "support/temp_folder.hpp"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;

// The windows share the title "Zelvo", so the exact size is what tells the bird (200 x 170) from
// the panel (380 x 560).
std::optional<TopLevel> window_sized(int width, int height)
{
    for (auto const& window : top_levels_named("Zelvo"))
        if (window.width == width && window.height == height)
            return window;
    return std::nullopt;
}

// False both when no such window exists and when it exists but is not shown, so polling can start
// before the program has made it.
bool viewable(int width, int height)
{
    auto window = window_sized(width, height);
    return window && window->viewable;
}

// Returns -1 when the database cannot be opened or read, which differs from a count of 0 and lets
// a polling caller try again.
int64_t unseen_rows(fs::path const& database)
{
    auto opened = Database::open(database.string(), OpenMode::ReadWriteCreate);
    if (!opened)
        return -1;
    auto statement = opened->prepare("SELECT count(*) FROM meta WHERE key = 'unseen'");
    if (!statement || !statement->step())
        return -1;
    return statement->column_int64(0);
}

TEST(ZelvoProgram, ShowsTheBirdOutlivesItsClosedWindowsAndEndsWithTheSessionAfterSaving)
{
    if (auto missing = desktop_programs_missing())
        GTEST_FAIL() << *missing;
    auto failure = start_desktop_environment();
    ASSERT_FALSE(failure) << "the desktop did not start: " << *failure;
    testing::TempFolder folders;
    fs::path const database = folders / "data" / "com.zelvo.desktop" / "zelvo.db";
    ChildSpec spec = zelvo_session(folders);
    auto zelvo = spawn_child(spec);
    ASSERT_TRUE(zelvo) << zelvo.error();

    // The bird (88 + 112 by 58 + 112) and, on a first run, the panel.
    ASSERT_TRUE(eventually([] { return viewable(200, 170); }, std::chrono::seconds(30)));
    ASSERT_TRUE(eventually([] { return viewable(380, 560); }, std::chrono::seconds(30)));
    // The row has to be there before it is deleted further down; otherwise its presence at the end
    // would prove nothing.
    ASSERT_TRUE(eventually([&] { return unseen_rows(database) == 1; }));

    // Both windows get a close request, but just the panel may go away; the bird is checked again
    // below.
    for (auto const& window : top_levels_named("Zelvo")) {
        if (window.viewable) {
            EXPECT_TRUE(request_close(window.id));
        }
    }
    EXPECT_TRUE(eventually([] { return !viewable(380, 560); }));
    // The second start below is the later event: it reaches this program only while it runs.
    EXPECT_FALSE(zelvo->child.try_wait()) << "closing the windows ended the program";
    EXPECT_TRUE(viewable(200, 170)) << "the bird window cannot be closed";

    {
        // A second start that touched the data would wait on this lock and fail.
        auto holder = Database::open(database.string(), OpenMode::ReadWriteCreate);
        ASSERT_TRUE(holder);
        ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE"));
        // The same spec gives the second start the same folders while the lock is held. It must
        // exit with 0, and the panel must reappear, shown by the first program.
        auto second = spawn_child(spec);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second->child.wait().code, 0);
        EXPECT_TRUE(eventually([] { return viewable(380, 560); }))
            << "the second start did not show the panel";
        // Releases the lock so that the deletion below and the program's last save can write.
        ASSERT_TRUE(holder->exec("ROLLBACK"));
    }

    {
        auto opened = Database::open(database.string(), OpenMode::ReadWriteCreate);
        ASSERT_TRUE(opened);
        // Waits up to 5 seconds if the running program holds a lock at this moment.
        ASSERT_TRUE(opened->set_busy_timeout(5000));
        // With the row gone, finding it again after SIGTERM shows that the program wrote its store
        // while ending.
        ASSERT_TRUE(opened->exec("DELETE FROM meta WHERE key = 'unseen'"));
    }
    ASSERT_EQ(::kill(zelvo->child.pid(), SIGTERM), 0);
    // The row is counted after this wait, since the save happens before the process ends.
    auto ended = zelvo->child.wait();
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(unseen_rows(database), 1) << "the store was not saved on the way out";
}

// Standard error of a run that shows its windows and ends with the session,
// while another program holds Ctrl+Alt+K, which makes keybinder warn.
std::string errors_of_a_run(std::vector<std::pair<std::string, std::string>> const& extra_environment)
{
    // Taken before the program starts, so that its own attempt to register the shortcut fails.
    auto held = hold_ctrl_alt_key("k");
    EXPECT_TRUE(held) << "the shortcut could not be taken first";
    testing::TempFolder folders;
    ChildSpec spec = zelvo_session(folders);
    spec.environment->insert(spec.environment->end(), extra_environment.begin(), extra_environment.end());
    spec.capture_stderr = true;
    auto zelvo = spawn_child(spec);
    EXPECT_TRUE(zelvo) << zelvo.error();
    if (!zelvo)
        return {};
    EXPECT_TRUE(eventually([] { return viewable(200, 170); }, std::chrono::seconds(30)));
    EXPECT_TRUE(eventually([] { return viewable(380, 560); }, std::chrono::seconds(30)));
    // Gives late messages a second to arrive before the session ends.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(::kill(zelvo->child.pid(), SIGTERM), 0);
    EXPECT_EQ(zelvo->child.wait().code, 0);
    zelvo->child.kill(); // its web process, which shares the stream

    std::string errors;
    // Reading goes on until the stream closes, which needs each process holding its write end to
    // be gone; hence the kill above, although the program itself has already ended.
    pump_child_streams(UniqueFd(), "", UniqueFd(), std::move(zelvo->errors), -1, nullptr,
        [&](std::string_view bytes) { errors.append(bytes); });
    return errors;
}

TEST(ZelvoProgram, StandardErrorCarriesOnlyItsOwnLines)
{
    if (auto missing = desktop_programs_missing())
        GTEST_FAIL() << *missing;
    auto failure = start_desktop_environment();
    ASSERT_FALSE(failure) << "the desktop did not start: " << *failure;
    std::istringstream lines(errors_of_a_run({}));
    int shortcut_lines = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("Zelvo: ")) << "a line not of ours: \"" << line << "\"";
        // The comparison adds 1 for a line that names the shortcut, so the final count shows that
        // the warning was given exactly once.
        shortcut_lines += line.find("Ctrl+Alt+K") != std::string::npos;
    }
    EXPECT_EQ(shortcut_lines, 1);
}

TEST(ZelvoProgram, LetsTheLibrariesSpeakWhenAskedForDebugging)
{
    if (auto missing = desktop_programs_missing())
        GTEST_FAIL() << *missing;
    auto failure = start_desktop_environment();
    ASSERT_FALSE(failure) << "the desktop did not start: " << *failure;
    // The variable lets the library's own text through, which the previous test would refuse as a
    // line without the "Zelvo: " prefix.
    std::string errors = errors_of_a_run({ { "ZELVO_DEBUG_LOG", "1" } });
    EXPECT_NE(errors.find("Binding '<Ctrl><Alt>k' failed!"), std::string::npos) << errors;
}

} // namespace
} // namespace zelvo::test
