// The pieces of the start in one process: the shared lock, the older data's
// import, the open's retries, the token vault and the handlers.

#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "bird/bird_state.hpp"
#include "hub/hub.hpp"
#include "hub/token_vault.hpp"
#include "jira/jira_connector.hpp"
#include "mail/mail_source.hpp"
#include "os/log.hpp"
#include "os/screen_lock.hpp"
#include "reader/ai_reader.hpp"
#include "reminders/reminder_state.hpp"
#include "shell/headless/headless_script.hpp"
#include "startup/older_data.hpp"
#include "startup/open_data.hpp"
#include "startup/program.hpp"
#include "startup/run_events.hpp"
#include "startup/startup_support.hpp"
#include "store/database.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <thread>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Collects the diagnostic lines while it lives.
class Lines {
public:
    // The sink captures this object, so it must stay in place while lines may come; the mutex
    // member already rules out copies and moves. The destructor takes the sink away, so that no
    // later line reaches a dead object.
    Lines()
    {
        set_diagnostic_sink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~Lines() { set_diagnostic_sink(nullptr); }
    std::vector<std::string> get() const
    {
        // A copy made under the lock, so the caller can compare it while other threads still add
        // lines.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    // Mutable because the const read has to lock it as well.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Title and group are fixed, so the cases differ only in the id, the done mark and the deletion
// time.
Task task(std::string id, bool done, std::optional<int64_t> deleted_at)
{
    Task t;
    t.id = std::move(id);
    t.title = "t";
    t.group = "tasks";
    t.done = done;
    t.deleted_at = deleted_at;
    return t;
}

// While the lock is held, a try fails both for the holder itself and for another thread; once the
// scope ends the same thread can take it again.
TEST(SharedCell, KnowsItsHolderSoATryByTheHolderFails)
{
    SharedCell cell(Shared {});
    {
        auto held = cell.lock();
        EXPECT_TRUE(cell.held_by_this_thread());
        EXPECT_FALSE(cell.try_lock());
        // The async policy forces a real second thread. The result is reduced to a bool inside it,
        // so a lock taken by mistake would also be released on the thread that took it.
        auto other = std::async(std::launch::async, [&] { return cell.try_lock().has_value(); });
        EXPECT_FALSE(other.get());
    }
    EXPECT_FALSE(cell.held_by_this_thread());
    auto again = cell.try_lock();
    EXPECT_TRUE(again);
}

// Builds the shared state from a store as the start would and reads back the parts seeded from it.
TEST(SharedCell, MoodSeedsComeFromTheStore)
{
    struct Case {
        std::vector<Task> tasks;
        bool pending;
        bool all_done;
    };
    // An empty list counts as all done. In the second case b is open, but its deletion time of 5
    // takes it out of the count, which leaves only the finished a and gives true. In the third, c
    // is open and not deleted, so the answer is false.
    std::vector<Case> const cases {
        { {}, false, true },
        { { task("a", true, std::nullopt), task("b", false, 5) }, true, true },
        { { task("a", true, std::nullopt), task("c", false, std::nullopt) }, false, false },
    };
    for (auto const& c : cases) {
        Store store;
        store.tasks = c.tasks;
        store.deliverables_pending = c.pending;
        Shared shared(std::move(store));
        ASSERT_TRUE(shared.add_part(mood_from(shared.store)));
        ASSERT_TRUE(shared.add_part(BirdState {}));
        // The given 1234 has to come back as the time the round started.
        ASSERT_TRUE(shared.add_part(reminder_state_at(1234)));
        EXPECT_EQ(shared.part<Mood>().all_done, c.all_done);
        EXPECT_EQ(shared.part<Mood>().deliverables, c.pending);
        EXPECT_EQ(shared.part<ReminderState>().round_started_at, 1234);
        EXPECT_TRUE(shared.part<BirdState>().click_through);
        EXPECT_EQ(shared.part<BirdState>().fullscreen.kind, 0);
    }
}

// An application on the headless backend, without the program's own setup unless a configured
// builder is passed in. The script refers to the backend, so the backend has to be declared, and
// thereby built, before it. A failed build leaves the application null and puts its reason in the
// error text.
struct HeadlessApp {
    std::shared_ptr<shell::HeadlessBackend> backend { std::make_shared<shell::HeadlessBackend>() };
    shell::HeadlessScript script { *backend };
    std::unique_ptr<shell::Application> application;

    explicit HeadlessApp(shell::AppBuilder builder = {})
    {
        auto built = builder.build(backend);
        if (built)
            application = std::move(*built);
        else
            error = built.error();
    }
    // Needs a build that succeeded, since it dereferences the application without a check.
    shell::App app() const { return application->handle(); }
    std::string error;
};

TEST(RunEvents, OnlyAnExitRequestWithACodeGoesThrough)
{
    HeadlessApp headless;
    // No code, code 0 and code 5: only the first is prevented. Zero must count as a code, so the
    // test is whether a value is present and not whether it differs from zero.
    for (std::optional<int> code : { std::optional<int>(), std::optional<int>(0), std::optional<int>(5) }) {
        shell::RunEvent event = shell::ExitRequested { code };
        on_run_event(headless.app(), event);
        EXPECT_EQ(std::get<shell::ExitRequested>(event).prevented, !code.has_value());
    }
}

// Covers the possible states of the lock at the exit's save: no shared state at all, held by the
// saving thread, held by another thread for longer than the save will wait, and let go in time.
TEST(RunEvents, TheExitSaveTriesForTheSharedLockButNeverBlocksOnIt)
{
    StartupFolders folders;
    fs::create_directories(folders.data_folder());
    auto opened = open_database(folders.database());
    ASSERT_TRUE(opened);
    Store store;
    store.connection = std::move(*opened);
    store.database_path = folders.database();

    HeadlessApp headless;
    save_shared(headless.app()); // nothing registered: nothing happens
    headless.app().manage(std::make_shared<SharedCell>(Shared(std::move(store))));
    // A second connection sees only what has reached the file. The schema row serves as the mark:
    // opening the database does not write it, so its presence shows that a save took place.
    Database look = connect(folders.database());
    auto saved = [&] { return count_of(look, "SELECT count(*) FROM meta WHERE key = 'schema'") == 1; };

    auto& cell = shared_state(headless.app());
    Lines lines;
    {
        auto held = cell.lock();
        save_shared(headless.app()); // the holder itself: at once, and nothing
        EXPECT_FALSE(saved());
        // Runs on a thread of its own, where waiting is possible because this thread is the
        // holder. The lock is kept past the 50 ms, so the call gives up, and the get below waits
        // until it has.
        auto other = std::async(std::launch::async, [&] { save_shared(headless.app(), 50ms); });
        other.get();
        EXPECT_FALSE(saved()) << "held throughout its patience";
        // One line for two calls that saved nothing.
        EXPECT_EQ(lines.get(),
            (std::vector<std::string> {
                "Zelvo: the data could not be saved on the way out: another part of Zelvo kept it busy" }));
    }
    {
        // A thread that holds the lock for a moment, as the bird's and the hub's do.
        // Patience to spare, so that a stalled test thread is no reason to give up.
        std::optional<SharedLock> held = cell.lock();
        // Tells that the other thread has begun, right before its save. It may not be waiting for
        // the lock yet, but the check below holds either way, since the lock is still taken.
        std::atomic<bool> saving { false };
        auto other = std::async(std::launch::async, [&] {
            saving = true;
            save_shared(headless.app(), 10min);
        });
        while (!saving)
            std::this_thread::sleep_for(1ms);
        EXPECT_FALSE(saved());
        // The lock sits in an optional so that it can be let go here, in the middle of the scope.
        // The waiting save can then go on, and the get returns only after it has ended.
        held.reset();
        other.get();
        EXPECT_TRUE(saved());
    }
}

TEST(OlderData, ADatabaseThatCannotBeLookedAtIsNeverReplaced)
{
    StartupFolders folders;
    fs::create_directories(folders.data_folder());
    // There must be something to import; with no older database the import would leave the link
    // alone for a different reason.
    write_file(folders.older_database(), "older");
    // A link to itself: asking for it fails, but not because it is missing.
    fs::create_symlink(folders.database(), folders.database());
    // Following the link goes round in a loop, so the check for an existing database ends in an
    // error and not in a plain no. The import must then stay away: no message, the link as it was
    // and no partial copy.
    Lines lines;
    import_older_data(folders.data_folder(), folders.older_database());
    EXPECT_TRUE(lines.get().empty());
    EXPECT_TRUE(fs::is_symlink(folders.database()));
    EXPECT_FALSE(fs::exists(folders.data_folder() / "zelvo.import.db"));
}

TEST(OlderData, AnOlderDatabaseLockedTooLongIsGivenUpWithoutAPartialFile)
{
    StartupFolders folders;
    fs::create_directories(folders.older_database().parent_path());
    Database older = connect(folders.older_database());
    exec(older, "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    // The transaction stays open through the whole import, so the copy finds the database locked
    // until its patience of 200 ms is used up.
    exec(older, "BEGIN EXCLUSIVE");
    exec(older, "INSERT INTO t VALUES (2)");

    Lines lines;
    import_older_data(folders.data_folder(), folders.older_database(), std::chrono::milliseconds(200));
    EXPECT_EQ(lines.get(),
        std::vector<std::string> {
            "Zelvo: could not import the Electron data (database is locked); starting empty" });
    EXPECT_FALSE(fs::exists(folders.data_folder() / "zelvo.import.db"));
    EXPECT_FALSE(fs::exists(folders.database()));
    // Let go only after the checks, so that the lock could not end early and let the import
    // succeed.
    exec(older, "ROLLBACK");
}

TEST(OpenData, ABusyDatabaseIsTriedAgainAfterLongerAndLongerPauses)
{
    StartupFolders folders;
    fs::create_directories(folders.data_folder());
    // Makes a complete database and closes it at the end of the statement; the holder then locks a
    // file that needs no more setting up.
    ASSERT_TRUE(open_database(folders.database()));
    Database holder = connect(folders.database());
    exec(holder, "BEGIN EXCLUSIVE");

    std::vector<int64_t> pauses;
    // The callback stands in for the sleep, so the test records the pauses without waiting them
    // out. The first try fails and asks for 300 ms, the second fails and asks for 600 ms, and
    // during that second pause the lock is released, so the third try opens the database. The list
    // of pauses therefore has exactly two entries.
    auto opened = open_with_retries(folders.data_folder(),
        [&](std::chrono::milliseconds pause) {
            pauses.push_back(pause.count());
            if (pauses.size() == 2)
                exec(holder, "ROLLBACK");
        },
        { .busy_timeout = std::chrono::milliseconds(50) });
    EXPECT_TRUE(opened) << opened.error();
    EXPECT_EQ(pauses, (std::vector<int64_t> { 300, 600 }));
}

// Stands in for the system's protection of secrets. Whatever bytes the vault's file holds, opening
// them gives the text set here, or the unavailable error when none was set, so a case chooses the
// contents without sealing anything.
class FakeProtector final : public DataProtector {
public:
    explicit FakeProtector(std::optional<std::string> plain)
        : m_plain(std::move(plain))
    {
    }
    std::expected<std::string, std::string> protect(std::string_view plain) override
    {
        return std::string(plain);
    }
    std::expected<std::string, std::string> unprotect(std::string_view) override
    {
        if (!m_plain)
            return std::unexpected(std::string(kProtectionUnavailable));
        return *m_plain;
    }

private:
    std::optional<std::string> m_plain;
};

// Loads the vault for a missing file, a refused opening, contents of the wrong shape and good
// contents. The unreadable ones all end with no entries and the same single line.
TEST(TokenVault, StartsEmptyWithOneLineWhenItsFileCannotBeOpened)
{
    // The file flag says whether a sealed file exists at all; the plain text is what the protector
    // makes of it, with no value for a refusal.
    struct Case {
        char const* name;
        bool file;
        std::optional<std::string> plain;
        std::vector<std::string> lines;
        std::map<std::string, json> entries;
    };
    std::string const unreadable = "Zelvo: token vault unreadable; sources will ask to sign in again";
    // A missing file is a normal first start and brings no line. The array is valid JSON but not
    // an object keyed by source, so it is turned down just like the text that breaks off after the
    // colon.
    std::vector<Case> const cases {
        { "no file", false, "{}", {}, {} },
        { "sealed for someone else", true, std::nullopt, { unreadable }, {} },
        { "an array", true, "[1,2]", { unreadable }, {} },
        { "not JSON", true, "{\"slack\":", { unreadable }, {} },
        { "entries", true, R"({"jira":{"accessToken":"j"},"slack":{"accessToken":"s"}})", {},
            { { "jira", { { "accessToken", "j" } } }, { "slack", { { "accessToken", "s" } } } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.file)
            write_file(folder / "zelvo-secrets.bin", "sealed");
        Lines lines;
        auto vault = load_vault(folder.path(), std::make_shared<FakeProtector>(c.plain));
        EXPECT_EQ(lines.get(), c.lines);
        EXPECT_EQ(vault->entries, c.entries);
        EXPECT_EQ(vault->path, folder / "zelvo-secrets.bin");
        EXPECT_FALSE(vault->no_write);
        // Loading must not write: the bytes stay as they were even when they could not be read.
        if (c.file) {
            EXPECT_EQ(file_bytes(folder / "zelvo-secrets.bin"), "sealed");
        }
    }
}

// The whole setup step in this process, with the data folder given.
class InProcessStart : public ::testing::Test {
protected:
    // The variable is set before anything is built, so a lookup of the configuration folder lands
    // in the test's own folders and not in those of the user running it. The environment belongs
    // to the whole process, which is why the teardown removes it again.
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", folders.config_home().c_str(), 1);
        builder.services(backend->services());
        configure_program(builder);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // Takes the backend's services afresh and replaces only the data folder, which is how a test
    // decides where the program keeps its files. These services take the place of the ones given
    // in the set-up, so this has to come after it.
    std::expected<std::unique_ptr<shell::Application>, std::string> build(fs::path data_folder)
    {
        shell::Services services = backend->services();
        services.data_dir = [data_folder] { return std::expected<fs::path, std::string>(data_folder); };
        builder.services(std::move(services));
        return builder.build(backend);
    }

    // Declared first and so destroyed last: the folders are still there while the builder, the
    // script and the backend go away.
    StartupFolders folders;
    std::shared_ptr<shell::HeadlessBackend> backend { std::make_shared<shell::HeadlessBackend>() };
    shell::HeadlessScript script { *backend };
    shell::AppBuilder builder;
};

TEST_F(InProcessStart, ATakenShortcutOnlyWarnsOnce)
{
    // Makes registering the shortcut fail, as if another program held the key. The start must
    // still succeed, with the bird's window and the tray in place.
    script.fail("shortcut");
    Lines lines;
    auto application = build(folders.data_folder());
    ASSERT_TRUE(application) << application.error();
    EXPECT_TRUE(script.shortcuts().empty());
    EXPECT_TRUE(script.window("avatar"));
    EXPECT_TRUE(script.tray("main"));
    // The start-up job writes its line after the setup step; the application's end waits for it.
    application->reset();
    auto got = lines.get();
    // Counts this one line and does not compare the whole list, because the start writes other
    // lines too.
    EXPECT_EQ(std::count(got.begin(), got.end(),
                  "Zelvo: Ctrl+Alt+K is taken by another app; use the bird or the tray instead"),
        1);
}

// The process's threads by name, so that a failure says which thread stayed.
std::multiset<std::string> threads_in_process()
{
    // A multiset, since threads may share a name and the number of them matters.
    std::multiset<std::string> names;
    // Linux lists the threads of the calling process here, one folder for each.
    for (auto const& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread may end between being listed and being read; it then gives no name and is left
        // out.
        if (std::getline(comm, name))
            names.insert(name);
    }
    return names;
}

// The service threads sleep for seconds between beats; the application's end
// must stop and join them all, with the pool, rather than leave them behind.
TEST_F(InProcessStart, NoThreadOutlivesTheApplication)
{
    // The bird asks whether the screen is locked, over D-Bus: GLib keeps one worker
    // thread for the buses for the whole process, started by the first question.
    (void)screen_locked();
    // Taken after the question above, so that the worker thread it starts is already part of the
    // starting point.
    auto const before = threads_in_process();
    {
        auto application = build(folders.data_folder());
        ASSERT_TRUE(application) << application.error();
        // At least seven, so another service thread does not break the test; the comparison below
        // makes sure that the count of threads really grew.
        EXPECT_GE(running_service_threads(), 7u);
        EXPECT_GT(threads_in_process().size(), before.size());
    }
    // Checked at once and without patience: the end of the application has to have joined them by
    // the time it returns.
    EXPECT_EQ(running_service_threads(), 0u);
    // A joined thread may still be listed for a moment: the kernel wakes the join as the
    // thread clears its id, a little before it takes the thread away. One left behind
    // stays for good.
    auto after = threads_in_process();
    // Looks again every millisecond until the names match those from before. The 30 s are reached
    // only when a thread truly stays, and the comparison after the loop then names it.
    for (auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         after != before && std::chrono::steady_clock::now() < end; after = threads_in_process())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(after, before);
}

TEST_F(InProcessStart, OnlyTheRegisteredPageCommandsAreTakenAndEachWindowMayCallOnlyItsOwn)
{
    auto application = build(folders.data_folder());
    ASSERT_TRUE(application) << application.error();
    auto app = (*application)->handle();
    // Names are matched exactly: another case, a trailing space, an event command, the empty name
    // and an unregistered word are all left untaken.
    for (std::string command : { "Panel", "panel ", "plugin:event|listen", "", "movements" }) {
        shell::PageCall call { "panel", "zelvo://localhost/panel.html", command, json::object(), {} };
        EXPECT_FALSE(route_page_call(app, call)) << command;
    }
    // The command doubles as the window's name, so these are the calls a window makes to its own
    // handler.
    for (std::string command : { "avatar", "bubble", "panel" }) {
        shell::PageCall call { command, "zelvo://localhost/x.html", command, json::object(), {} };
        EXPECT_TRUE(route_page_call(app, call)) << command;
    }
    // Sorted by window and then by command, so the order of registration does not matter. The
    // rules are written with the command first, which is why the panel's own command comes last in
    // the expected list: "panel event:listen" sorts before "panel panel".
    auto list = app.access_list();
    std::ranges::sort(
        list, {}, [](shell::AccessRule const& rule) { return rule.window + " " + rule.command; });
    // Three windows with three rules each: its own command, listen and unlisten. The lists are
    // compared whole, so one rule too many fails as well.
    shell::AccessList const expected {
        { "avatar", "avatar" },
        { "event:listen", "avatar" },
        { "event:unlisten", "avatar" },
        { "bubble", "bubble" },
        { "event:listen", "bubble" },
        { "event:unlisten", "bubble" },
        { "event:listen", "panel" },
        { "event:unlisten", "panel" },
        { "panel", "panel" },
    };
    EXPECT_EQ(list, expected);
}

TEST_F(InProcessStart, TheHubHoldsTheFiveSourcesInOrderAndTheReaderGetsLowerCase)
{
    // Written before the build, because the setup step reads it. The capitals are there to show
    // that address and domain reach the reader in lower case.
    write_file(folders.data_folder() / "installation.json",
        R"({"projectManagers":["Ann.Lee@Example.COM"],"mailDomain":"Example.COM","trackerSite":"acme.atlassian.net"})");
    auto application = build(folders.data_folder());
    ASSERT_TRUE(application) << application.error();
    Hub& hub = hub_state((*application)->handle());
    std::vector<std::string> ids;
    for (auto const& source : hub.sources) {
        ids.push_back(source->id());
        // The mail sources and Jira (its tracker mail) read this computer's mail store; Slack
        // waits for a sign-in.
        bool const local = source->id() != "slack";
        EXPECT_EQ(source->is_ready(), local) << source->id();
    }
    EXPECT_EQ(ids, (std::vector<std::string> { "slack", "outlook", "jira", "deliverables", "mail" }));
    // A cast of a reference throws when the type is another one, so a source of the wrong kind
    // fails the test here and is not used as something it is not.
    auto const& jira = dynamic_cast<JiraConnector const&>(*hub.sources[2]);
    auto const& jira_mail = dynamic_cast<MailSource const&>(jira.jira_mail());
    EXPECT_EQ(jira_mail.kind(), "jira-mail");
    EXPECT_EQ(jira_mail.pipeline().settings.tracker_site, "acme.atlassian.net");
    auto const& reader = (*application)->handle().state<AiReader>();
    EXPECT_EQ(reader.project_managers(), std::vector<std::string> { "ann.lee@example.com" });
    EXPECT_EQ(reader.mail_domain(), "example.com");
    // The reader's runs get a folder inside the data folder, and its delay of 180000 ms is three
    // minutes.
    EXPECT_EQ(reader.runner().folder, folders.data_folder() / "claude-run");
    EXPECT_EQ(reader.reading_delay_ms(), 180000);
    // Building the program starts no fetch by itself: neither the sync nor the outbox is running
    // or marked to run again.
    EXPECT_FALSE(hub.last_fetch.has_value());
    EXPECT_FALSE(hub.sync.running || hub.sync.again || hub.outbox.running || hub.outbox.again);
}

TEST_F(InProcessStart, AFailingSetupStepRegistersNoShortcut)
{
    // A plain file takes the place of a folder on the way to the data folder, so making the data
    // folder fails with the system's text for that error.
    write_file(folders.data_home(), "a file");
    auto application = build(folders.data_folder());
    ASSERT_FALSE(application);
    EXPECT_EQ(application.error(), "Not a directory");
    // Neither the shortcut nor the bird's window may be there after a setup that failed.
    EXPECT_TRUE(script.shortcuts().empty());
    EXPECT_FALSE(script.window("avatar"));
}

} // namespace
} // namespace zelvo::testing
