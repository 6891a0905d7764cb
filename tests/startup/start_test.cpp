// The start of the program for real: zelvo-headless in folders of its own,
// from its first line to its exit.

#include "startup/startup_support.hpp"
#include "store/database.hpp"
#include "store/settings.hpp"
#include "support/crashed_database.hpp"

#include <csignal>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the headless program as a child process in temporary folders and checks what can be seen
// from outside: its error lines, window state and exit code, and the files and rows it leaves. A
// typical test prepares the folders, starts the child, waits until it has started, tells it to
// quit and waits for the exit before it looks at the disk. The error lines are compared as whole
// lists, so an unexpected line also fails. Where a time matters, the child gets a clock that moves
// only when told.
std::string data_line(StartupFolders const& folders)
{
    return "Zelvo: data in " + folders.database().string() + " (SQLite " + std::string(sqlite_version())
        + ")";
}

// Gives the permission bits alone, or 0 when the path cannot be examined, which matches none of
// the expected modes.
unsigned mode_of(fs::path const& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    // The mask drops the file type: a regular file with 0100600 gives 0600.
    return info.st_mode & 0777;
}

// A database as an earlier run leaves it, with these settings.
void seed_database(fs::path const& database, json const& settings)
{
    fs::create_directories(database.parent_path());
    auto opened = open_database(database);
    // Ends only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(opened) << opened.error().text;
    // The settings go into the statement as quoted text, so they must not contain a single quote.
    exec(*opened,
        "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', '2'), ('settings', '" + settings.dump()
            + "')");
}

// Starts from what reading an empty object gives, which are the defaults, so a case names only
// what it changes.
json settings_with(std::function<void(Settings&)> const& change)
{
    Settings settings = read_settings(json::object());
    change(settings);
    return settings_to_json(settings);
}

json state_of(HeadlessChild& child)
{
    // A refused request is recorded as a failure and answered with an empty object, so the
    // caller's own checks still run.
    json answer = child.request({ { "op", "state" } });
    EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
    return answer.value("value", json::object());
}

// The settings of a user who has been through the first run.
json asked_settings()
{
    return settings_with([](Settings& s) { s.profile.asked = true; });
}

TEST(Start, FirstStartMakesTheDatabaseShowsTheBirdAndOpensThePanel)
{
    StartupFolders folders;
    HeadlessChild child(folders);
    // Waits for the ready line and then for the data line, since the two come on different
    // outputs.
    ASSERT_TRUE(child.wait_ready());
    EXPECT_EQ(child.wait_data_line(), data_line(folders));

    json state = state_of(child);
    json const& bird = state["windows"]["avatar"];
    EXPECT_EQ(bird["size"], (json { { "width", 200 }, { "height", 170 } }));
    EXPECT_EQ(bird["url"], "zelvo://localhost/avatar.html");
    EXPECT_TRUE(bird["visible"].get<bool>());
    EXPECT_TRUE(bird["ignoreCursorEvents"].get<bool>());
    EXPECT_TRUE(bird["alwaysOnTop"].get<bool>());
    EXPECT_EQ(bird["position"], (json { { "x", 1708 }, { "y", 858 } }));
    // Nobody asked for the panel here: with no profile asked yet, the first start opens it and
    // gives it the focus.
    EXPECT_TRUE(state["windows"]["panel"]["visible"].get<bool>());
    EXPECT_TRUE(state["windows"]["panel"]["focused"].get<bool>());
    EXPECT_EQ(state["trays"]["main"]["tooltip"], "Zelvo");
    EXPECT_EQ(state["trays"]["main"]["icon"], (json { { "width", 64 }, { "height", 64 } }));
    EXPECT_EQ(state["shortcuts"], json::array({ "Ctrl+Alt+K" }));

    // The disk is looked at only after the exit, when the last save is done.
    child.send({ { "op", "quit" }, { "code", 0 } });
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.error_lines(), std::vector<std::string> { data_line(folders) });

    // Only the owner may enter the folder or read the database, whatever the umask of the test's
    // own process.
    EXPECT_EQ(mode_of(folders.data_folder()), 0700u);
    EXPECT_EQ(mode_of(folders.database()), 0600u);
    EXPECT_TRUE(fs::is_directory(folders.data_folder() / "claude-run"));
    // A start without tokens makes no vault file.
    EXPECT_FALSE(fs::exists(folders.data_folder() / "zelvo-secrets.bin"));
    Database database = connect(folders.database());
    std::set<std::string> keys;
    auto statement = database.prepare("SELECT key FROM meta");
    ASSERT_TRUE(statement);
    // A failed step ends the loop through its condition, the end of the rows through the break.
    while (auto row = statement->step()) {
        if (!*row)
            break;
        keys.emplace(statement->column_text(0));
    }
    // The set is compared whole, so a missing key and an extra one both fail.
    EXPECT_EQ(keys,
        (std::set<std::string> { "schema", "settings", "unseen", "deliverablesPending", "deliverablesPreview",
            "deliverablesSeen", "deliverablesSeenAt", "jiraSeen", "mailSince", "lastSync" }));
    EXPECT_EQ(text_of(database, "SELECT value FROM meta WHERE key = 'schema'"), "2");
    // The first run stores the plain defaults: opening the panel by itself does not yet mark the
    // profile as asked.
    EXPECT_EQ(text_of(database, "SELECT value FROM meta WHERE key = 'settings'"),
        settings_to_json(read_settings(json::object())).dump());
    EXPECT_EQ(count_of(database, "SELECT count(*) FROM tasks"), 0);
}

TEST(Start, ThePanelOpensByItselfOnlyOnAFirstRunWithTheBirdShown)
{
    struct Case {
        char const* name;
        std::function<void(Settings&)> change;
        bool bird_visible;
    };
    // Each case takes away one of the two conditions. The first shows the bird but has its profile
    // asked already; the second was never asked but hides the bird for the presentation.
    std::vector<Case> const cases {
        { "profile asked", [](Settings& s) { s.profile.asked = true; }, true },
        { "presentation mode", [](Settings& s) { s.presentation = true; }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StartupFolders folders;
        seed_database(folders.database(), settings_with(c.change));
        HeadlessChild child(folders);
        ASSERT_TRUE(child.wait_ready());
        EXPECT_EQ(child.wait_data_line(), data_line(folders));
        json state = state_of(child);
        EXPECT_FALSE(state["windows"].contains("panel"));
        EXPECT_EQ(state["windows"]["avatar"]["visible"].get<bool>(), c.bird_visible);
        // The tray is there even when the bird is hidden, so the program can still be reached.
        EXPECT_TRUE(state["trays"].contains("main"));
    }
}

TEST(Start, OlderDataIsImportedOnceAndNeverChanged)
{
    StartupFolders folders;
    {
        fs::create_directories(folders.older_database().parent_path());
        auto older = open_database(folders.older_database());
        ASSERT_TRUE(older);
        exec(*older,
            "INSERT INTO tasks (id, title, grp, source, created_at) VALUES "
            "('6f9619ff-8b86-4011-b42d-00c04fc964ff', 'Send the report', 'tasks', 'manual', 1700000000000)");
        exec(*older, "INSERT INTO meta (key, value) VALUES ('schema', '2'), ('unseen', '4')");
    }
    // Read after the older connection has closed and before the first start, to be compared after
    // both runs.
    std::string const older_bytes = file_bytes(folders.older_database());
    std::string const imported
        = "Zelvo: imported a copy of the Electron data from " + folders.older_database().string();

    {
        // The first run finds no database of its own, so it imports, and says so before it names
        // its data.
        HeadlessChild child(folders);
        ASSERT_TRUE(child.wait_started());
        child.send({ { "op", "quit" }, { "code", 0 } });
        EXPECT_EQ(child.wait_exit(), 0);
        EXPECT_EQ(child.error_lines(), (std::vector<std::string> { imported, data_line(folders) }));
    }
    // The copy is made under this name; once the import has succeeded nothing may be left of it.
    EXPECT_FALSE(fs::exists(folders.data_folder() / "zelvo.import.db"));
    EXPECT_EQ(mode_of(folders.database()), 0600u);
    {
        Database database = connect(folders.database());
        EXPECT_EQ(text_of(database, "SELECT title FROM tasks"), "Send the report");
        EXPECT_EQ(text_of(database, "SELECT value FROM meta WHERE key = 'unseen'"), "4");
        // A mark that exists only in the new copy. If the second start imported again, the title
        // would go back to "Send the report".
        exec(database, "UPDATE tasks SET title = 'Changed since the import'");
    }

    {
        HeadlessChild child(folders);
        ASSERT_TRUE(child.wait_started());
        child.send({ { "op", "quit" }, { "code", 0 } });
        EXPECT_EQ(child.wait_exit(), 0);
        // Only the data line this time, because the database already exists.
        EXPECT_EQ(child.error_lines(), std::vector<std::string> { data_line(folders) });
    }
    Database database = connect(folders.database());
    EXPECT_EQ(text_of(database, "SELECT title FROM tasks"), "Changed since the import");
    // Neither start may have changed the older file by a single byte.
    EXPECT_EQ(file_bytes(folders.older_database()), older_bytes);
}

TEST(Start, AnOlderFileThatIsNoDatabaseStartsEmpty)
{
    StartupFolders folders;
    // Long enough to be read as a first page, but without the header SQLite looks for, so it is
    // refused as no database.
    write_file(folders.older_database(), std::string(4096, 'x'));
    HeadlessChild child(folders);
    ASSERT_TRUE(child.wait_started());
    child.send({ { "op", "quit" }, { "code", 0 } });
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.error_lines(),
        (std::vector<std::string> {
            "Zelvo: could not import the Electron data (file is not a database); starting empty",
            data_line(folders) }));
    // The failed import takes its partial copy away and leaves the older file as it was.
    EXPECT_FALSE(fs::exists(folders.data_folder() / "zelvo.import.db"));
    EXPECT_EQ(file_bytes(folders.older_database()), std::string(4096, 'x'));
    Database database = connect(folders.database());
    EXPECT_EQ(count_of(database, "SELECT count(*) FROM tasks"), 0);
}

// One kind of leftover log beside the damaged database, with the name that appears in the test's
// name.
struct DamageCase {
    std::string name;
    LeftLog log;
};

// GoogleTest finds this by its name and the argument's type, and prints the case by name and not
// as raw bytes.
void PrintTo(DamageCase const& damage, std::ostream* out)
{
    *out << damage.name;
}

class DamagedDatabase : public ::testing::TestWithParam<DamageCase> { };

// No other connection holds the files: the start is the only one to open them.
TEST_P(DamagedDatabase, IsMovedAsideByteForByteWithItsLog)
{
    // Lays out a damaged database, its write-ahead log and a journal, and expects the start to
    // rename the first two together. The log belongs to the database, and a rescue later on would
    // need both.
    StartupFolders folders;
    fs::path const database = folders.database();
    leave_crashed_database(database, GetParam().log);
    // A leftover rollback journal. It must not end up beside the kept copy, where SQLite could
    // take it for that file's own.
    write_file(database.string() + "-journal", std::string(512, '\0'));
    // Both files are read before the start, as they are moved away during it.
    std::string const damaged = file_bytes(database);
    std::string const log = file_bytes(database.string() + "-wal");
    // The name carries the time of the move in milliseconds; the child's clock is set to the same
    // number, so the name is known in advance.
    fs::path const kept = folders.data_folder() / "zelvo.corrupt-1767225600000.db";

    HeadlessChild child(folders, { "--manual-clock", "1767225600000" });
    ASSERT_TRUE(child.wait_started());
    child.send({ { "op", "quit" }, { "code", 0 } });
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.error_lines(),
        (std::vector<std::string> {
            "Zelvo: database damaged (file is not a database); kept as " + kept.string(),
            data_line(folders) }));
    // Compared whole, without printing megabytes of pages on a failure.
    EXPECT_TRUE(file_bytes(kept) == damaged) << "the damaged file changed";
    // Has to hold before the log can be read for the comparison.
    ASSERT_TRUE(fs::exists(kept.string() + "-wal"));
    EXPECT_TRUE(file_bytes(kept.string() + "-wal") == log) << "its log changed";
    EXPECT_FALSE(fs::exists(kept.string() + "-journal"));
    // A new database at the usual path, with the schema written and no tasks taken over.
    Database fresh = connect(database);
    EXPECT_EQ(text_of(fresh, "SELECT value FROM meta WHERE key = 'schema'"), "2");
    EXPECT_EQ(count_of(fresh, "SELECT count(*) FROM tasks"), 0);
}

// The case's name becomes part of the test's name, so it may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Logs, DamagedDatabase,
    ::testing::Values(
        DamageCase { "RealFrames", LeftLog::RealFrames }, DamageCase { "RandomBytes", LeftLog::RandomBytes }),
    [](auto const& info) { return info.param.name; });

TEST(Start, ADatabaseHeldByAnotherProgramEndsTheStartAfterTheRetries)
{
    StartupFolders folders;
    // The database is complete beforehand, so the lock is the only thing in the way of the start.
    seed_database(folders.database(), settings_with([](Settings&) {}));
    Database holder = connect(folders.database());
    // Held until the child has ended, so that none of its tries can succeed.
    exec(holder, "BEGIN EXCLUSIVE");

    // The retries and their pauses stay; only each try's wait for the lock is shortened.
    HeadlessChild child(folders, { "--database-busy-ms", "50" });
    // The 120 s leave room for the pauses between the tries. Giving up ends with code 1.
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(120)), 1);
    // A single line for the whole run: the tries in between are not reported, and no data line
    // appears.
    EXPECT_EQ(child.error_lines(),
        std::vector<std::string> {
            "Zelvo could not start: Zelvo's database is in use by another program (database is locked)" });
    // The child has ended, so there is nothing left to wait for; a ready line would already have
    // been written.
    EXPECT_FALSE(child.wait_output(
        [](json const& line) { return line.value("type", "") == "ready"; }, std::chrono::milliseconds(0)));
    exec(holder, "ROLLBACK");
}

TEST(Start, RetentionDeletesExactlyWhatIsOlderThanEachLimit)
{
    // The child's clock is set to this same moment, so the limits cannot drift while the test
    // runs.
    int64_t const now = 1767225600000;
    int64_t const day = 86'400'000;
    StartupFolders folders;
    seed_database(folders.database(), settings_with([](Settings&) {}));
    {
        Database database = connect(folders.database());
        // One row a millisecond too old and one exactly at the limit. Ninety days are 7 776 000
        // 000 ms, so the row at 1 759 449 600 000 stays and the one a millisecond before it goes.
        for (int64_t at : { now - 90 * day - 1, now - 90 * day }) {
            // The time doubles as the id, which keeps the two rows distinct.
            auto id = std::to_string(at);
            exec(database,
                "INSERT INTO ledger (source, source_id, verdict, at) VALUES ('mail', '" + id + "', 'task', "
                    + id + ")");
            exec(database, "INSERT INTO signals (kind, sender, at) VALUES ('reply', 'a@b.c', " + id + ")");
            exec(database,
                "INSERT INTO ai_runs (at, items, input_tokens, output_tokens, ms, ok) VALUES (" + id
                    + ", 1, 1, 1, 1, 1)");
        }
        // The same pair around seven days, the shorter limit of the filtered mail.
        for (int64_t at : { now - 7 * day - 1, now - 7 * day }) {
            auto id = std::to_string(at);
            exec(database,
                "INSERT INTO filtered (source_id, subject, sender, reason, at) VALUES ('" + id
                    + "', 's', 'a@b.c', 'machine', " + id + ")");
        }
        // Notices go by their own expiry and not by age: one that ended a millisecond ago is
        // deleted, one that ends right now is still kept.
        for (int64_t at : { now - 1, now }) {
            auto id = std::to_string(at);
            exec(database,
                "INSERT INTO notices (id, kind, title, body, sent_at, expires_at, received_at) VALUES ('" + id
                    + "', 'info', 't', 'b', 0, " + id + ", 0)");
        }
    }

    HeadlessChild child(folders, { "--manual-clock", std::to_string(now) });
    ASSERT_TRUE(child.wait_started());
    child.send({ { "op", "quit" }, { "code", 0 } });
    EXPECT_EQ(child.wait_exit(), 0);

    Database database = connect(folders.database());
    struct Kept {
        char const* sql;
        int64_t at;
    };
    // The aggregate joins what is left with commas, so a single number proves at once that the
    // older row went and that the row at the limit stayed. Two survivors would give two numbers.
    for (auto const& kept : std::vector<Kept> {
             { "SELECT group_concat(at) FROM ledger", now - 90 * day },
             { "SELECT group_concat(at) FROM signals", now - 90 * day },
             { "SELECT group_concat(at) FROM ai_runs", now - 90 * day },
             { "SELECT group_concat(at) FROM filtered", now - 7 * day },
             { "SELECT group_concat(expires_at) FROM notices", now },
         })
        EXPECT_EQ(text_of(database, kept.sql), std::to_string(kept.at)) << kept.sql;
}

TEST(Start, SuggestionsLeftAloneForAWeekGoToTheTrash)
{
    int64_t const now = 1767225600000;
    // Seven days of 86 400 000 ms.
    int64_t const week = 604'800'000;
    StartupFolders folders;
    seed_database(folders.database(), asked_settings());
    struct Row {
        char const* id;
        char const* source;
        int64_t created_at;
        bool trashed;
    };
    // The first is a millisecond past the week and goes to the trash; the second is exactly a week
    // old and stays. The third is twice as old but was entered by hand, and only the age of a
    // suggestion from a source such as mail counts.
    std::vector<Row> const rows {
        { "0b9d9f5e-4a8e-4c1e-9a51-3c2f0a1d7e01", "mail", now - week - 1, true },
        { "0b9d9f5e-4a8e-4c1e-9a51-3c2f0a1d7e02", "mail", now - week, false },
        { "0b9d9f5e-4a8e-4c1e-9a51-3c2f0a1d7e03", "manual", now - 2 * week, false },
    };
    {
        Database database = connect(folders.database());
        // The id serves as source id too, so the rows do not collide there.
        for (auto const& row : rows)
            exec(database,
                fmt::format("INSERT INTO tasks (id, title, grp, source, source_id, created_at) VALUES "
                            "('{}', 'A suggestion', 'suggested', '{}', '{}', {})",
                    row.id, row.source, row.id, row.created_at));
    }

    HeadlessChild child(folders, { "--manual-clock", std::to_string(now) });
    ASSERT_TRUE(child.wait_started());
    child.send({ { "op", "quit" }, { "code", 0 } });
    EXPECT_EQ(child.wait_exit(), 0);

    Database database = connect(folders.database());
    for (auto const& row : rows) {
        // Trashing keeps the row and stamps it with the clock's time, which is exactly the value
        // given to the child. A row left alone has no deletion time, for which -1 is expected.
        auto deleted
            = count_of(database, fmt::format("SELECT deleted_at FROM tasks WHERE id = '{}'", row.id));
        EXPECT_EQ(deleted, row.trashed ? now : -1) << row.id;
    }
}

// Tries contents that cannot be opened and a folder in the file's place. Both starts go on with a
// single line about it, and neither replaces what it found.
TEST(Start, AnUnreadableTokenVaultIsLeftInPlace)
{
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> make;
        std::string line;
    };
    std::vector<Case> const cases {
        { "sealed by someone else", [](fs::path const& vault) { write_file(vault, "\x01not sealed here"); },
            "Zelvo: token vault unreadable; sources will ask to sign in again" },
        { "not a file", [](fs::path const& vault) { fs::create_directories(vault); },
            "Zelvo: cannot read the token vault: is a directory" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StartupFolders folders;
        fs::path const vault = folders.data_folder() / "zelvo-secrets.bin";
        c.make(vault);
        // A folder has no bytes to compare; for that case only its kind is checked afterwards.
        std::string const before = fs::is_regular_file(vault) ? file_bytes(vault) : std::string();
        HeadlessChild child(folders);
        ASSERT_TRUE(child.wait_started());
        child.send({ { "op", "quit" }, { "code", 0 } });
        EXPECT_EQ(child.wait_exit(), 0);
        // The vault is reported before the data line, and the rest of the start is the usual one.
        EXPECT_EQ(child.error_lines(), (std::vector<std::string> { c.line, data_line(folders) }));
        if (fs::is_regular_file(vault))
            EXPECT_EQ(file_bytes(vault), before);
        else
            EXPECT_TRUE(fs::is_directory(vault));
    }
}

// Tells whether the program took the click, not what came of it; the panel's state has to be asked
// for separately.
bool click_tray(HeadlessChild& child, std::string const& button)
{
    auto answer
        = child.request({ { "op", "tray" }, { "tray", "main" }, { "event", json { { "button", button } } } });
    return answer.value("ok", false);
}

TEST(Start, ASecondStartTheShortcutAndTheTrayReachThePanel)
{
    StartupFolders folders;
    // With the profile asked the panel stays closed at the start, so whatever shows it later is
    // the doing of this test.
    seed_database(folders.database(), asked_settings());
    // The program's clock moves only when told to, so the toggle guard is passed without waiting.
    auto const start_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                              .count();
    HeadlessChild child(folders, { "--manual-clock", std::to_string(start_ms) });
    ASSERT_TRUE(child.wait_started());
    EXPECT_FALSE(state_of(child)["windows"].contains("panel"));

    // Asks the child anew each time. A panel that was never made counts as not visible.
    auto panel_visible = [&] {
        json windows = state_of(child)["windows"];
        return windows.contains("panel") && windows["panel"]["visible"].get<bool>();
    };
    // The answer to a request may come before its effect on the window, so this asks every 10 ms
    // for up to 30 s. It then looks once more and returns whether the wanted state was reached.
    auto settle = [&](bool visible) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             panel_visible() != visible && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return panel_visible() == visible;
    };

    // The arguments are of no known kind on purpose: a second start brings the panel up whatever
    // it was given.
    EXPECT_TRUE(child.request(
        { { "op", "second-start" }, { "args", json::array({ "--anything" }) }, { "cwd", "/" } })["ok"]);
    EXPECT_TRUE(settle(true));

    // A release toggles nothing: had it hidden the panel, the press after it would show it again.
    EXPECT_TRUE(child.request({ { "op", "shortcut" }, { "state", "released" } })["ok"]);
    EXPECT_TRUE(panel_visible());
    // The panel is visible, so the press hides it.
    EXPECT_TRUE(child.request({ { "op", "shortcut" }, { "state", "pressed" } })["ok"]);
    EXPECT_TRUE(settle(false));

    // Past the guard against a toggle right after a hide.
    EXPECT_TRUE(child.request({ { "op", "clock" }, { "advance", 350 } })["ok"]);
    // Likewise a right click: had it shown the panel, the left click after it would hide it.
    EXPECT_TRUE(click_tray(child, "right"));
    EXPECT_FALSE(panel_visible());
    EXPECT_TRUE(click_tray(child, "left"));
    // The left click comes 350 ms of program time after the hide, which is enough for the toggle
    // to be taken.
    EXPECT_TRUE(settle(true));
}

// Calls the commands from the right and the wrong window. The two error texts tell how far a call
// came: the unknown request passed the access rules and failed at its channel, while the other was
// turned away before any channel was looked at.
TEST(Start, PageCommandsAnswerOnlyTheirOwnPage)
{
    StartupFolders folders;
    HeadlessChild child(folders);
    ASSERT_TRUE(child.wait_started());
    auto invoke = [&](std::string window, std::string url, std::string command, json args) {
        return child.request({ { "op", "invoke" }, { "window", window }, { "url", url },
            { "command", command }, { "args", args } });
    };
    // Well formed but with a channel that does not exist, so a permitted call is recognised by its
    // answer and changes nothing.
    json const call { { "channel", "no:such" }, { "arg", nullptr } };
    EXPECT_EQ(invoke("avatar", "zelvo://localhost/avatar.html", "avatar", call).value("error", ""),
        "Unknown request");
    EXPECT_EQ(
        invoke("panel", "zelvo://localhost/panel.html", "panel", call).value("error", ""), "Unknown request");
    EXPECT_EQ(
        invoke("panel", "zelvo://localhost/panel.html", "avatar", call).value("error", ""), "Not allowed");
    // The argument is left out altogether, which is refused, unlike the null given above.
    EXPECT_FALSE(invoke("avatar", "zelvo://localhost/avatar.html", "avatar", { { "channel", "x" } })["ok"]);
}

// Removes a meta row behind the program's back; only a save puts it back.
void drop_unseen(StartupFolders const& folders)
{
    Database database = connect(folders.database());
    exec(database, "DELETE FROM meta WHERE key = 'unseen'");
}

int64_t unseen_rows(StartupFolders const& folders)
{
    // A connection of its own for each count, so the answer comes from what is stored and not from
    // an earlier view.
    Database database = connect(folders.database());
    return count_of(database, "SELECT count(*) FROM meta WHERE key = 'unseen'");
}

TEST(Start, ClosingEveryWindowLeavesItRunningAndAnExitWithACodeEndsItAfterTheSave)
{
    StartupFolders folders;
    seed_database(folders.database(), asked_settings());
    HeadlessChild child(folders);
    ASSERT_TRUE(child.wait_started());

    // Closing the bird's window is answered with a refusal; the next step therefore reports the
    // window as destroyed outright.
    json close = child.request(
        { { "op", "window-event" }, { "window", "avatar" }, { "event", { { "type", "close-requested" } } } });
    EXPECT_EQ(close["value"], (json { { "prevented", true } }));
    // The last window gone asks to exit without a code, which is refused.
    EXPECT_TRUE(child.request({ { "op", "window-event" }, { "window", "avatar" },
        { "event", { { "type", "destroyed" } } } })["ok"]);
    // No window is left, and the program still answers, so the exit that came without a code was
    // held back.
    EXPECT_TRUE(state_of(child)["windows"].empty());
    EXPECT_TRUE(child.request({ { "op", "state" } })["ok"]);

    // The row is removed while the program runs and checked to be gone; only then does its return
    // prove a save at the exit.
    drop_unseen(folders);
    ASSERT_EQ(unseen_rows(folders), 0);
    child.send({ { "op", "quit" }, { "code", 7 } });
    // Seven is neither success nor the code of a failed start, so it can only have come from the
    // request.
    EXPECT_EQ(child.wait_exit(), 7);
    EXPECT_EQ(unseen_rows(folders), 1);
}

TEST(Start, TheEndOfTheSessionExitsWithZeroAfterTheSave)
{
    // A signal ends the program, so each one gets its own folders and its own child.
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(signal);
        StartupFolders folders;
        seed_database(folders.database(), asked_settings());
        HeadlessChild child(folders);
        ASSERT_TRUE(child.wait_started());
        drop_unseen(folders);
        ASSERT_EQ(::kill(child.pid(), signal), 0);
        // An ordinary exit with zero: the signal was handled, and did not simply kill the process
        // before it could save.
        EXPECT_EQ(child.wait_exit(), 0);
        EXPECT_EQ(unseen_rows(folders), 1);
    }
}

TEST(Start, TheMenusQuitEndsWithZeroAfterSaving)
{
    StartupFolders folders;
    seed_database(folders.database(), asked_settings());
    HeadlessChild child(folders);
    ASSERT_TRUE(child.wait_started());
    drop_unseen(folders);
    // Takes the menu's own way out and not the script's quit, and has to end in the same save.
    EXPECT_TRUE(child.request({ { "op", "menu" }, { "item", "quit" } })["ok"]);
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(unseen_rows(folders), 1);
}

TEST(Start, ADataFolderThatCannotBeMadeEndsTheStartBeforeAnythingElse)
{
    StartupFolders folders;
    // The file stands where a folder is needed, so the data folder cannot be made below it.
    write_file(folders.data_home(), "a file where the folder should be");
    HeadlessChild child(folders);
    // The child ends by itself with the code of a failed start; nothing has to tell it to quit.
    EXPECT_EQ(child.wait_exit(), 1);
    // Only the reason is written: the start fails before there is a database to name.
    EXPECT_EQ(child.error_lines(), std::vector<std::string> { "Zelvo could not start: Not a directory" });
    // Not a single line of output, so no window was made and the program never called itself
    // ready.
    EXPECT_TRUE(child.output().empty());
}

} // namespace
} // namespace zelvo::testing
