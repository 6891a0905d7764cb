/*
 * Times one-row commits on a fresh database file and turns other timings into multiples of that
 * cost. The registered benchmark leaves its mean in a file-level variable, which
 * bare_commit_seconds prefers over a median it measures itself. The unit that report_bare_commits
 * divides by therefore depends on whether the commit benchmark ran earlier. Database failures
 * surface as std::runtime_error.
 */
#include "bare_commit.hpp"

#include "../tests/support/temp_folder.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

void commit_one_row(Database& connection, int64_t value)
{
    if (!connection.exec("BEGIN IMMEDIATE"))
        throw std::runtime_error("begin failed");
    // The key is fixed, so repeated commits replace one row and the table doesn't grow with the
    // iterations.
    auto statement = connection.cached("INSERT OR REPLACE INTO meta (key, value) VALUES ('bench', ?)");
    if (!statement || !(*statement)->bind(1, std::to_string(value)) || !(*statement)->run())
        throw std::runtime_error("insert failed");
    if (!connection.exec("COMMIT"))
        throw std::runtime_error("commit failed");
}

double s_bare_commit_seconds = 0;

void BM_BareCommit(benchmark::State& state)
{
    testing::TempFolder folder;
    Database connection = open_file(folder / "bare.db");
    double seconds = 0;
    int64_t value = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        commit_one_row(connection, ++value);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Stored before the report below, which then divides this mean by itself and sets the counter
    // to 1.
    s_bare_commit_seconds = seconds / static_cast<double>(state.iterations());
    report_bare_commits(state, seconds);
}
BENCHMARK(BM_BareCommit)->Unit(benchmark::kMillisecond);

} // namespace

Database open_file(std::filesystem::path const& path)
{
    auto connection = open_database(path);
    if (!connection)
        throw std::runtime_error(connection.error().text);
    return std::move(*connection);
}

double bare_commit_seconds()
{
    if (s_bare_commit_seconds > 0)
        return s_bare_commit_seconds;
    static double const seconds = [] {
        testing::TempFolder folder;
        Database connection = open_file(folder / "bare.db");
        std::vector<double> samples;
        for (int i = 0; i < 300; ++i) {
            auto start = Clock::now();
            commit_one_row(connection, i);
            samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        // Of 300 samples, index 150 gets its sorted value, the upper of the two middle ones; a few
        // slow commits hardly move it.
        std::ranges::nth_element(samples, samples.begin() + samples.size() / 2);
        return samples[samples.size() / 2];
    }();
    return seconds;
}

void report_bare_commits(benchmark::State& state, double seconds)
{
    double per_iteration = seconds / static_cast<double>(state.iterations());
    state.counters["bare_commits"] = per_iteration / bare_commit_seconds();
}

} // namespace zelvo::bench
