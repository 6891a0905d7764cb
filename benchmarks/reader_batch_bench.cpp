// The program's own work for one judged batch of n mails, the tool's run left
// out: the batch and instructions written, the answer read, the verdicts made
// into task items and ledger rows, and one save, at n = 5, 10 and 20 so that
// the growth can be read off. Reports `bare_commits` per batch.

#include "../tests/support/temp_folder.hpp"
#include "bare_commit.hpp"
#include "reader/claude_answer.hpp"
#include "reader/prompt.hpp"
#include "reader/verdicts.hpp"
#include "store/store.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/format.h>
#include <stdexcept>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int64_t now = 1'750'000'000'000;

std::vector<ReaderItem> batch_of(int count)
{
    std::vector<ReaderItem> batch;
    for (int i = 0; i < count; ++i) {
        ReaderItem item;
        item.key = fmt::format("<mail-{}@acme.example>", i);
        item.subject = fmt::format("Budget review for project {}", i);
        item.text = std::string(1500, 'w');
        item.received_at = now;
        item.sender_role = i % 2 ? "PM" : "external";
        item.message = { { "id", item.key }, { "from", "pm@acme.example" }, { "authOk", true },
            { "conversation", fmt::format("conv-{}", i) }, { "subject", item.subject },
            { "to", "me@acme.example" } };
        batch.push_back(std::move(item));
    }
    return batch;
}

std::string answer_of(int count)
{
    json items = json::array();
    for (int i = 1; i <= count; ++i)
        items.push_back({ { "id", fmt::format("m{}", i) }, { "is_task", i % 3 != 0 },
            { "title", "Review the budget" }, { "due", "2025-03-05" }, { "kind", "request" },
            { "confidence", 0.9 }, { "done_signal", false }, { "reason", "" } });
    return json {
        { "type", "result" }, { "subtype", "success" }, { "is_error", false },
        { "usage", { { "input_tokens", 1000 }, { "output_tokens", 100 } } },
        { "structured_output", { { "items", items } } }
    }.dump();
}

void BM_ReaderBatch(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    testing::TempFolder folder;
    Store store;
    store.connection = bench::open_file(folder / "zelvo.db");
    if (!load_store(store, now))
        throw std::runtime_error("load failed");
    auto const batch = batch_of(count);
    auto const output = answer_of(count);
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto input = build_batch_input(batch);
        auto prompt = build_system_prompt(note_rule_texts(store), "Acme", now);
        benchmark::DoNotOptimize(answer_schema_text());
        auto answer = read_claude_answer(output);
        std::vector<std::size_t> positions;
        auto verdicts = accepted_verdicts(answer->structured_output, batch.size(), positions);
        std::vector<VerdictPair> pairs;
        for (std::size_t i = 0; i < verdicts.size(); ++i)
            pairs.emplace_back(batch[positions[i]], verdicts[i]);
        BatchLists lists;
        verdicts_to_items(pairs, lists, store);
        std::vector<ReaderItem> back;
        record_verdicts(lists.rows, back, store);
        save_state(store);
        benchmark::DoNotOptimize(input.text.size() + prompt.size() + lists.ingest.size());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    bench::report_bare_commits(state, seconds);
}
BENCHMARK(BM_ReaderBatch)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zelvo
