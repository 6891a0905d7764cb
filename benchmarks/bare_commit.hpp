#pragma once

// The reference every benchmark is measured against: one bare one-row commit
// on a database file of the program's kind (write-ahead log, synchronous FULL).

#include "store/database.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace zelvo::bench {

Database open_file(std::filesystem::path const& path);

// Seconds of one bare commit: BM_BareCommit's figure when it ran, else the
// median of a few hundred measured on first use.
double bare_commit_seconds();

// Sets the counter `bare_commits`: the time per iteration in bare commits.
void report_bare_commits(benchmark::State& state, double seconds);

} // namespace zelvo::bench
