#pragma once

// The most heap that one piece of work holds at once, for memory aims given as
// a multiple of the work's input. Counts the allocations of the calling thread
// made through operator new, which every container of ours uses.

#include <cstddef>

namespace zelvo::bench {

void start_heap_count();
// The peak since start_heap_count, and stops counting.
std::size_t stop_heap_count();

// The most bytes that `work` allocates on this thread and holds at once.
template<typename Work> std::size_t peak_heap_of(Work&& work)
{
    start_heap_count();
    work();
    return stop_heap_count();
}

} // namespace zelvo::bench
