#pragma once

// A small application with the hub registered over a store on a real
// database file, a manual clock, and recorders for what reaches the windows
// and standard error. Sources are fake connectors the test adds.

#include "app/app_fixture.hpp"
#include "app/mood.hpp"
#include "app/shared.hpp"
#include "hub/hub.hpp"
#include "os/clock.hpp"
#include "support/fake_connector.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelvo {

inline void PrintTo(FetchSummary const& summary, std::ostream* out)
{
    *out << "{at " << summary.at << ", added " << summary.added << ", suggested " << summary.suggested << "}";
}

} // namespace zelvo

namespace zelvo::testing {

inline constexpr int64_t hub_start_ms = 1'750'000'000'000;

// The one manual clock of the test program: never destroyed, since a
// source's late fetch thread may still read it after its test.
ManualClock& test_clock();

// A store with its start values on a new database file.
Store fresh_store(std::filesystem::path const& path);

// A task of a source, open, top-level.
Task source_task(std::string id, std::string source, std::string source_id, std::string group = "tasks");

// A case's description as a GoogleTest name: letters and digits, "_" for the rest.
std::string case_name(std::string_view description);

// The threads of this process, from /proc.
int thread_count();

class HubTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    shell::App app() const { return fixture->app(); }
    Hub& hub() const { return *m_hub; }
    std::filesystem::path database_path() const { return folder / "zelvo.db"; }

    // Adds a fake source in the hub's order; the settings switch it on.
    std::shared_ptr<FakeConnector> add_source(std::string id, std::string label = "", bool on = true);

    // Runs `change` on the locked shared state.
    void with_shared(std::function<void(Shared& shared)> const& change);
    // Runs SQL on the store's connection, under the lock.
    void exec(std::string const& sql);
    template<typename Result> Result read_shared(std::function<Result(Shared& shared)> const& read)
    {
        auto shared = shared_state(app()).lock();
        return read(*shared);
    }
    std::vector<Task> tasks();
    Mood mood();

    // Runs `body` on a thread and moves the clock on in 100 ms steps until it
    // ends (at most `limit` of clock time); false when it did not end.
    bool pump_until_done(std::function<void()> body, int64_t limit_ms = 600'000);
    // A whole sync cycle, the clock moved on for it.
    void sync_once();

    std::vector<std::string> lines();
    std::vector<nlohmann::json> bird_updates();
    int panel_emits();
    void clear_records();

    TempFolder folder;
    std::unique_ptr<AppFixture> fixture;

private:
    std::shared_ptr<Hub> m_hub;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<nlohmann::json> m_bird_updates;
    int m_panel_emits { 0 };
};

// Waits in real time for `ready`, for the threads of a run to get going.
bool eventually(
    std::function<bool()> const& ready, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Waits until at least `waiters` threads wait on the clock and each has looked at
// it since it last moved: what a move left not yet due has stayed undone.
bool clock_settles(int waiters = 0);

} // namespace zelvo::testing
