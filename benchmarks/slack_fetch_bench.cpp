// The Slack fetch: n open to-dos at Slack, half pending and half snoozed, read
// page by page (50 a page, with cursors) into task items and ingested. Slack's
// answers are made before the timing, in the shape the fake Slack of the tests
// gives them, and handed over by the transport as they are, so that the
// figures are the source's reading and the ingest alone. n = 1,000, 2,000 and
// 4,000 show the growth; at 10,000 each listing stops at its cap of 2,000, so
// a fetch reads 4,000. Reported: `bare_commits` per fetch, `per_item_us` per
// to-do read; for the same fetch again (all known, unchanged) also
// `ingest_saves`, its ingest in saves of the same working set.

#include "bare_commit.hpp"
#include "hub/token_vault.hpp"
#include "ingester.hpp"
#include "os/aes_gcm_protector.hpp"
#include "slack/slack_connector.hpp"
#include "slack/slack_todos.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct MemoryKeys final : KeyStore {
    std::optional<VaultKey> key;
    std::expected<std::optional<VaultKey>, std::string> load() override { return key; }
    std::expected<void, std::string> save(VaultKey const& value) override
    {
        key = value;
        return {};
    }
};

// Each page's answer by its request body, as Slack would give it.
std::map<std::string, std::string> todo_pages(int count)
{
    std::map<std::string, std::string> pages;
    for (std::string const status : { "pending", "snoozed" }) {
        int const of_status = count / 2;
        for (int offset = 0; offset == 0 || offset < of_status; offset += 50) {
            json todos = json::array();
            for (int i = offset; i < std::min(offset + 50, of_status); ++i) {
                std::string const id = fmt::format("Td{}{:06}", status[0], i);
                todos.push_back(
                    { { "id", id }, { "title", fmt::format("Look at the rollout notes, part {}", i) },
                        { "permalink", fmt::format("https://acme.slack.com/archives/C0PLAN/p17500{:08}", i) },
                        { "date_created", 1'750'000'000 + i } });
            }
            std::string const next = offset + 50 < of_status ? fmt::format("c{}", offset + 50) : "";
            std::string body = fmt::format("status={}&limit=50", status);
            if (offset > 0)
                body += fmt::format("&cursor=c{}", offset);
            pages[body] = json {
                { "ok", true }, { "todos", std::move(todos) },
                { "response_metadata", { { "next_cursor", next } } }
            }.dump();
        }
    }
    return pages;
}

// A signed-in Slack source whose transport answers from `pages`.
struct SlackSource {
    bench::Ingester& ingester;
    std::map<std::string, std::string> pages;
    std::shared_ptr<SlackConnector> connector;

    SlackSource(bench::Ingester& ingester, int count)
        : ingester(ingester)
        , pages(todo_pages(count))
    {
        auto vault = load_vault(
            ingester.folder.path(), std::make_shared<AesGcmProtector>(std::make_shared<MemoryKeys>()));
        // A token without expiry: no refresh inside the timing.
        json entry { { "accessToken", "xoxp-bench" }, { "refreshToken", nullptr }, { "expiresAt", nullptr },
            { "userId", "U0USER" }, { "team", "Acme" }, { "scope", "todos:read,todos:write" } };
        if (!set_vault_entry(*vault, "slack", entry))
            throw std::runtime_error("vault write failed");
        HttpSend http = [this](HttpRequest const& request) -> std::expected<HttpResponse, std::string> {
            auto page = pages.find(request.body.value_or(""));
            if (!request.url.ends_with("/todos.list") || page == pages.end())
                throw std::runtime_error("unexpected call " + request.url + " " + request.body.value_or(""));
            return HttpResponse { 200, {}, page->second };
        };
        connector = std::make_shared<SlackConnector>("1111.2222", vault, std::move(http), SlackCallbacks {});
    }

    // Seconds of one fetch and the ingest of what it read; the ingest's own in `ingest`.
    double fetch_and_ingest(double& ingest, std::size_t& read)
    {
        auto start = Clock::now();
        auto outcome = connector->fetch();
        if (!outcome)
            throw std::runtime_error(outcome.error().text);
        read = outcome->items.size();
        auto fetched = Clock::now();
        ingest = ingester.ingest_seconds(std::move(outcome->items));
        return std::chrono::duration<double>(fetched - start).count() + ingest;
    }
};

int read_count(int count)
{
    return 2 * std::min(count / 2, static_cast<int>(slack_todo_limit));
}

void BM_SlackFetchNew(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        bench::Ingester ingester({});
        SlackSource source(ingester, count);
        double ingest = 0;
        std::size_t read = 0;
        double const taken = source.fetch_and_ingest(ingest, read);
        if (static_cast<int>(read) != read_count(count)
            || static_cast<int>(ingester.open_tasks("slack")) != read_count(count))
            throw std::runtime_error("the fetch read or kept a wrong number of to-dos");
        state.SetIterationTime(taken);
        seconds += taken;
    }
    bench::report_bare_commits(state, seconds);
    state.counters["per_item_us"]
        = seconds / static_cast<double>(state.iterations()) / read_count(count) * 1e6;
}
BENCHMARK(BM_SlackFetchNew)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_SlackFetchKnown(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    bench::Ingester ingester({});
    SlackSource source(ingester, count);
    double ingest = 0;
    std::size_t read = 0;
    (void)source.fetch_and_ingest(ingest, read);
    double saves = 0;
    for (int i = 0; i < 20; ++i)
        saves += ingester.save_seconds();
    double seconds = 0;
    double ingests = 0;
    for (auto _ : state) {
        double const taken = source.fetch_and_ingest(ingest, read);
        state.SetIterationTime(taken);
        seconds += taken;
        ingests += ingest;
    }
    if (static_cast<int>(ingester.open_tasks("slack")) != read_count(count))
        throw std::runtime_error("the second fetch changed the number of tasks");
    double const iterations = static_cast<double>(state.iterations());
    bench::report_bare_commits(state, seconds);
    state.counters["per_item_us"] = seconds / iterations / read_count(count) * 1e6;
    state.counters["ingest_saves"] = ingests / iterations / (saves / 20);
}
BENCHMARK(BM_SlackFetchKnown)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
} // namespace zelvo
