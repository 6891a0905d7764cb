// The ingest of fetched items into a working set of the same size: n new
// items, and the same n items again (all known, unchanged), at n = 1,000 and
// 4,000 so that the growth can be read off. Each reports `bare_commits` per
// call, `saves` (the call's time in saves of the same working set, measured
// in the same run) and `per_item_us`.

#include "../tests/support/temp_folder.hpp"
#include "app/mood.hpp"
#include "app/shared.hpp"
#include "bare_commit.hpp"
#include "hub/ingest.hpp"
#include "shell/headless/headless_backend.hpp"
#include "store/database.hpp"
#include "store/store.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t now = 1'750'000'000'000;

// An application to ingest with: the headless shell and the shared state,
// without windows.
struct Ingester {
    testing::TempFolder folder;
    std::shared_ptr<shell::HeadlessBackend> backend { std::make_shared<shell::HeadlessBackend>() };
    std::unique_ptr<shell::Application> application;

    explicit Ingester(std::vector<Task> tasks)
    {
        shell::AppBuilder builder;
        builder.services(backend->services());
        auto built = builder.build(backend);
        if (!built)
            throw std::runtime_error(built.error());
        application = std::move(*built);
        Shared shared;
        shared.store.connection = bench::open_file(folder / "zelvo.db");
        if (!load_store(shared.store, now))
            throw std::runtime_error("load failed");
        shared.store.tasks = std::move(tasks);
        save_state(shared.store);
        (void)shared.add_part(Mood {});
        (void)application->handle().manage(std::make_shared<SharedCell>(std::move(shared)));
    }

    double ingest_seconds(std::vector<SourceItem> items)
    {
        auto app = application->handle();
        auto shared = shared_state(app).lock();
        auto start = Clock::now();
        ingest_fetched_items(app, *shared, std::move(items));
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    double save_seconds()
    {
        auto shared = shared_state(application->handle()).lock();
        shared->store.tasks[0].position += 1;
        auto start = Clock::now();
        save_state(shared->store);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

// Open tasks of the four lists, from the sources, with every field filled in.
std::vector<Task> working_set(int count)
{
    static char const* const groups[] = { "tasks", "reply", "weekly", "suggested" };
    std::vector<Task> tasks;
    for (int i = 0; i < count; ++i) {
        Task task;
        task.id = "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i);
        task.title = "Reply to the quarterly planning thread about item " + std::to_string(i);
        task.group = groups[i % 4];
        task.source = i % 3 == 0 ? "manual" : "mail";
        if (task.source != "manual")
            task.source_id = "<known-" + std::to_string(i) + "@example.com>";
        task.created_at = now;
        task.position = i;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::vector<SourceItem> fetched(int count)
{
    std::vector<SourceItem> items;
    for (int i = 0; i < count; ++i) {
        SourceItem item;
        item.source = "mail";
        item.source_id = "<new-" + std::to_string(i) + "@example.com>";
        item.title = "Please review the attached budget, part " + std::to_string(i);
        item.group = i % 5 == 0 ? "suggested" : "tasks";
        item.url = "https://mail.example.com/m/" + std::to_string(i);
        item.reason = "asked for a review by Friday";
        item.sender = "ana@example.com";
        item.source_text = "Hello, could you look at the attached budget and tell me what you think?";
        items.push_back(std::move(item));
    }
    return items;
}

void report(benchmark::State& state, double seconds, double save_seconds, int items)
{
    bench::report_bare_commits(state, seconds);
    double per_call = seconds / static_cast<double>(state.iterations());
    state.counters["saves"] = per_call / save_seconds;
    state.counters["per_item_us"] = per_call / items * 1e6;
}

void BM_IngestNew(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    double seconds = 0;
    double saves = 0;
    for (auto _ : state) {
        Ingester ingester(working_set(count));
        saves += ingester.save_seconds();
        double taken = ingester.ingest_seconds(fetched(count));
        state.SetIterationTime(taken);
        seconds += taken;
    }
    report(state, seconds, saves / static_cast<double>(state.iterations()), count);
}
BENCHMARK(BM_IngestNew)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_IngestKnown(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    Ingester ingester(working_set(count));
    (void)ingester.ingest_seconds(fetched(count));
    double saves = 0;
    for (int i = 0; i < 20; ++i)
        saves += ingester.save_seconds();
    double seconds = 0;
    for (auto _ : state) {
        double taken = ingester.ingest_seconds(fetched(count));
        state.SetIterationTime(taken);
        seconds += taken;
    }
    report(state, seconds, saves / 20, count);
}
BENCHMARK(BM_IngestKnown)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace zelvo
