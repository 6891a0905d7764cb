// The save transaction and the start-up load of the working set, measured
// against a bare one-row commit on the same kind of file (write-ahead log,
// synchronous FULL). Each of these reports `bare_commits`: its time per
// iteration divided by the time of one bare commit. The text cleaner that the
// load runs is measured on its own, per call.

#include "../tests/support/temp_folder.hpp"
#include "bare_commit.hpp"
#include "store/database.hpp"
#include "store/store.hpp"
#include "text/clean.hpp"
#include "working_set.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;
using bench::open_file;

constexpr int64_t now = 1'750'000'000'000;

void BM_SaveState(benchmark::State& state)
{
    testing::TempFolder folder;
    Store store;
    store.connection = open_file(folder / "zelvo.db");
    store.tasks = bench::working_set(static_cast<int>(state.range(0)), now);
    save_state(store);
    double seconds = 0;
    for (auto _ : state) {
        // Something changes before every save, as in the program.
        store.tasks[0].position += 1;
        auto start = Clock::now();
        save_state(store);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!store.last_save_ok)
            state.SkipWithError("save failed");
    }
    bench::report_bare_commits(state, seconds);
}
BENCHMARK(BM_SaveState)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadWorkingSet(benchmark::State& state)
{
    testing::TempFolder folder;
    Store store;
    store.connection = open_file(folder / "zelvo.db");
    store.tasks = bench::working_set(static_cast<int>(state.range(0)), now);
    save_state(store);
    double seconds = 0;
    size_t loaded = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto tasks = load_working_set(store.connection, now);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!tasks) {
            state.SkipWithError("load failed");
            break;
        }
        loaded = tasks->size();
        benchmark::DoNotOptimize(tasks);
    }
    state.counters["tasks"] = static_cast<double>(loaded);
    bench::report_bare_commits(state, seconds);
}
BENCHMARK(BM_LoadWorkingSet)->Arg(10000)->Unit(benchmark::kMillisecond);

// The multi-line cleaner on a mail text as the load meets it: stored before,
// so clean already, in ASCII (0) or not (1); and one that still needs tidying (2).
void BM_CleanStoredText(benchmark::State& state)
{
    static std::string const texts[] = {
        "Hello, could you look at the attached plan and tell me what you think?\nThanks, Ana",
        "Gr\u00FC\u00DFe aus Z\u00FCrich \u2013 k\u00F6nnten Sie sich den Plan ansehen?\nDanke, "
        "Jos\u00E9\u2019s Team",
        "  Hello,\tcould you look   at the plan?\r\n\r\n\r\nThanks, Ana  ",
    };
    auto const& text = texts[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(clean_text(text, 2000));
}
BENCHMARK(BM_CleanStoredText)->Arg(0)->Arg(1)->Arg(2);

} // namespace
} // namespace zelvo

BENCHMARK_MAIN();
