#include "peak_heap.hpp"

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace zelvo::bench {

namespace {

struct HeapCount {
    bool on = false;
    std::ptrdiff_t in_use = 0;
    std::ptrdiff_t peak = 0;
};

thread_local HeapCount t_count;

} // namespace

void start_heap_count()
{
    t_count = HeapCount { .on = true, .in_use = 0, .peak = 0 };
}

std::size_t stop_heap_count()
{
    t_count.on = false;
    return static_cast<std::size_t>(t_count.peak);
}

} // namespace zelvo::bench

// The program's own operator new and delete: libstdc++ routes the array,
// nothrow and sized forms through these two.
void* operator new(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    auto& count = zelvo::bench::t_count;
    if (count.on) {
        count.in_use += static_cast<std::ptrdiff_t>(malloc_usable_size(block));
        count.peak = std::max(count.peak, count.in_use);
    }
    return block;
}

void operator delete(void* block) noexcept
{
    auto& count = zelvo::bench::t_count;
    if (block && count.on)
        count.in_use -= static_cast<std::ptrdiff_t>(malloc_usable_size(block));
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}
