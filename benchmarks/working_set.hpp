#pragma once

// The working set the benchmarks measure with.

#include "store/task.hpp"

#include <cstdint>
#include <vector>

namespace zelvo::bench {

// A working set that looks like a real one: mostly open tasks of the four
// groups, some sub-items, done and trashed tasks, source fields filled in.
std::vector<Task> working_set(int count, int64_t now);

} // namespace zelvo::bench
