/*
 * Takes a snapshot of the reader's queue for display or checks, reading all values inside one
 * with_queue call so that they belong to the same moment.
 */
#include "reader/reader_queue_state.hpp"

namespace zelvo {

ReaderQueueState reader_queue_state(AiReader& reader)
{
    return reader.with_queue([](ReaderQueue const& queue) {
        return ReaderQueueState { .waiting = static_cast<int64_t>(queue.waiting.size()),
            .in_flight = static_cast<int64_t>(queue.in_flight.size()),
            .reading = queue.running,
            .paused_until = queue.paused_until,
            .last_error = queue.last_error,
            .last_read_at = queue.last_answer_at };
    });
}

} // namespace zelvo
