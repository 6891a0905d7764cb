// The panel's snapshot: `build_panel_data` and its serialisation for 100,
// 1,000 and 10,000 tasks, as it runs after every change. Each reports
// `bare_commits` (its time in bare one-row commits) and `saves` (its time in
// one `save_state` of the same store, measured in the same run).

#include "../tests/support/temp_folder.hpp"
#include "app/mood.hpp"
#include "app/shared.hpp"
#include "bare_commit.hpp"
#include "hub/hub.hpp"
#include "panel/panel_data.hpp"
#include "panel/panel_state.hpp"
#include "shell/headless/headless_backend.hpp"
#include "store/rules.hpp"
#include "working_set.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/core.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t now = 1'750'000'000'000;

// A few rows of each kind the snapshot reads besides the tasks.
void add_rows(Database& database)
{
    for (int i = 0; i < 20; ++i) {
        (void)database.exec(fmt::format(
            "INSERT INTO outbox (source, source_id, action, attempts, next_at, created_at) VALUES "
            "('slack', 'T{0}', 'complete', 0, {1}, {1}); "
            "INSERT INTO filtered VALUES ('<f{0}@x>', 'Newsletter {0}', 'news@x.example', 'machine mail', "
            "NULL, {1}); "
            "INSERT INTO notices (id, kind, title, body, link, sent_at, expires_at, received_at) VALUES "
            "('n{0}', 'news', 'News', 'Body', 'https://zelvo.example/{0}', {1}, {2}, {1})",
            i, now - 1000 * i, now + 86'400'000));
        (void)add_rule(database, "ignore-sender", fmt::format("sender{}@x.example", i), "Ignore");
    }
}

double median_save_seconds(Store& store)
{
    std::vector<double> samples;
    for (int i = 0; i < 7; ++i) {
        store.tasks[0].position += 1;
        auto start = Clock::now();
        save_state(store);
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::ranges::nth_element(samples, samples.begin() + samples.size() / 2);
    return samples[samples.size() / 2];
}

void BM_PanelData(benchmark::State& state)
{
    testing::TempFolder folder;
    Store store;
    store.connection = bench::open_file(folder / "zelvo.db");
    store.tasks = bench::working_set(static_cast<int>(state.range(0)), now);
    add_rows(store.connection);
    save_state(store);
    double const save_seconds = median_save_seconds(store);

    shell::AppBuilder builder;
    auto backend = std::make_shared<shell::HeadlessBackend>();
    builder.services(backend->services());
    auto application = builder.build(backend);
    if (!application)
        throw std::runtime_error(application.error());
    auto app = (*application)->handle();
    (void)app.manage(std::make_shared<Hub>());
    Shared shared(std::move(store));
    (void)shared.add_part(mood_from(shared.store));
    (void)shared.add_part(PanelState {});

    double seconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto text = build_panel_data(app, shared).dump();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    bench::report_bare_commits(state, seconds);
    state.counters["saves"] = seconds / static_cast<double>(state.iterations()) / save_seconds;
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PanelData)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zelvo
