/*
 * Sets up the small application a hub test works on and gives the test its means to drive and
 * watch it. SetUp joins a manual clock, a diagnostic sink, a store on a real file, a hub and two
 * recording callbacks; TearDown resets the application, then the sink, then the clock. What the
 * sink and the callbacks record is guarded by m_mutex, because a sync cycle runs on a second
 * thread, and readers get copies. The store is reached through the shared state's lock instead.
 * The clock stands still unless moved, so pump_until_done advances it while a cycle runs.
 */
#include "hub/hub_support.hpp"

#include "app/window_refresh.hpp"
#include "hub/install.hpp"
#include "hub/sync_cycle.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "store/database.hpp"

#include <atomic>
#include <cctype>
#include <filesystem>

namespace zelvo::testing {

ManualClock& test_clock()
{
    static auto* clock = new ManualClock(hub_start_ms); // outlives every late thread
    return *clock;
}

// Throws on failure because GoogleTest's ASSERT macros need a function returning void, and this
// one returns the Store.
Store fresh_store(std::filesystem::path const& path)
{
    Store store;
    auto opened = open_database(path);
    if (!opened)
        throw std::runtime_error(opened.error().text);
    store.connection = std::move(*opened);
    store.database_path = path;
    if (auto loaded = load_store(store, now_ms()); !loaded)
        throw std::runtime_error(loaded.error());
    return store;
}

Task source_task(std::string id, std::string source, std::string source_id, std::string group)
{
    Task task;
    task.id = std::move(id);
    task.title = "Task " + task.id;
    task.group = std::move(group);
    task.source = std::move(source);
    task.source_id = std::move(source_id);
    task.created_at = now_ms();
    // The ingest tests count from this 1: an item added at the end lands at 2, a priority item put
    // on top at 0.
    task.position = 1;
    return task;
}

std::string case_name(std::string_view description)
{
    std::string name;
    for (char c : description)
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name;
}

int thread_count()
{
    int count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

bool eventually(std::function<bool()> const& ready, std::chrono::milliseconds limit)
{
    auto until = std::chrono::steady_clock::now() + limit;
    // The check comes before the deadline, so `ready` is asked at least once; real time counts
    // here, whatever the manual clock does.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool clock_settles(int waiters)
{
    return eventually([&] { return clock_waiters() >= waiters && clock_waiters_settled(); });
}

void HubTest::SetUp()
{
    // The clock is shared by the tests and keeps what an earlier one added, so it goes back before
    // load_store is given the time.
    test_clock().set_now_ms(hub_start_ms);
    set_clock(&test_clock());
    set_diagnostic_sink([this](std::string_view line) {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
    });
    fixture = std::make_unique<AppFixture>();
    {
        auto shared = shared_state(app()).lock();
        shared->store = fresh_store(database_path());
        (void)shared->add_part(mood_from(shared->store));
    }
    m_hub = std::make_shared<Hub>();
    register_hub(app(), m_hub);
    register_avatar_update(app(), [this](shell::App const&, Shared&, nlohmann::json const& extra) {
        std::lock_guard lock(m_mutex);
        m_bird_updates.push_back(extra);
    });
    register_panel_data(app(), [this](shell::App const&, Shared&) {
        std::lock_guard lock(m_mutex);
        ++m_panel_emits;
    });
}

void HubTest::TearDown()
{
    // The application goes while the clock and the sink are still set; the sink holds `this`, so
    // it is removed before the members it writes to are destroyed.
    fixture.reset();
    set_diagnostic_sink(nullptr);
    set_clock(nullptr);
}

std::shared_ptr<FakeConnector> HubTest::add_source(std::string id, std::string label, bool on)
{
    auto source = std::make_shared<FakeConnector>(id, std::move(label));
    add_connector(app(), source);
    with_shared([&](Shared& shared) { shared.store.settings.sources[id] = on; });
    return source;
}

void HubTest::with_shared(std::function<void(Shared& shared)> const& change)
{
    auto shared = shared_state(app()).lock();
    change(*shared);
}

void HubTest::exec(std::string const& sql)
{
    with_shared([&](Shared& shared) { ASSERT_TRUE(shared.store.connection.exec(sql)) << sql; });
}

std::vector<Task> HubTest::tasks()
{
    return read_shared<std::vector<Task>>([](Shared& shared) { return shared.store.tasks; });
}

Mood HubTest::mood()
{
    return read_shared<Mood>([](Shared& shared) { return shared.part<Mood>(); });
}

bool HubTest::pump_until_done(std::function<void()> body, int64_t limit_ms)
{
    std::atomic<bool> done { false };
    std::thread runner([&] {
        body();
        done = true;
    });
    int64_t moved = 0;
    // Ten times as fast as real time: a source's fetch thread, however late a
    // loaded machine starts it, has three seconds before its 30 go by.
    while (!done && moved < limit_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        test_clock().advance_ms(100);
        moved += 100;
    }
    bool ended = eventually([&] { return done.load(); }, std::chrono::seconds(30));
    if (!ended)
        test_clock().advance_ms(limit_ms * 10); // let the runner go before the join
    // A joinable std::thread that is destroyed ends the program, and the runner uses `done` and
    // `body` by reference, so the join waits even after a timeout.
    runner.join();
    return ended;
}

void HubTest::sync_once()
{
    ASSERT_TRUE(pump_until_done([this] { run_sync_cycle(app()); }));
}

std::vector<std::string> HubTest::lines()
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<nlohmann::json> HubTest::bird_updates()
{
    std::lock_guard lock(m_mutex);
    return m_bird_updates;
}

int HubTest::panel_emits()
{
    std::lock_guard lock(m_mutex);
    return m_panel_emits;
}

void HubTest::clear_records()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_bird_updates.clear();
    m_panel_emits = 0;
}

} // namespace zelvo::testing
