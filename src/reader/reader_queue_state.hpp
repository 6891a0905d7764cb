#pragma once

// What the AI reader's queue looks like from outside, as the panel shows it.

#include "reader/ai_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

struct ReaderQueueState {
    int64_t waiting { 0 }; // messages queued
    int64_t in_flight { 0 }; // messages of the batch being read
    bool reading { false }; // a reading pass runs
    int64_t paused_until { 0 }; // Unix ms
    std::optional<std::string> last_error {};
    std::optional<int64_t> last_read_at {}; // Unix ms
};

// Read under the queue's own lock, which comes after the `Shared` lock.
ReaderQueueState reader_queue_state(AiReader& reader);

} // namespace zelvo
