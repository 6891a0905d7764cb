// The ingest of fetched items into a working set of the same size: n new
// items, and the same n items again (all known, unchanged), at n = 1,000 and
// 4,000 so that the growth can be read off. Each reports `bare_commits` per
// call, `saves` (the call's time in saves of the same working set, measured
// in the same run) and `per_item_us`.

#include "bare_commit.hpp"
#include "ingester.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using bench::Ingester;

constexpr int64_t now = bench::ingest_now;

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
