/*
 * Empties the reader's waiting queue in batches of one class, handing each to ask_claude until
 * nothing waits, a pause holds, the reader is switched off or ask_claude returns false. A call
 * that finds `running` set only leaves `again` behind, and the pass under way looks at it before
 * it ends. `generation` retires timers: scheduling, starting a pass and clearing each raise it,
 * and a timer holding an older number does nothing. Queue fields are touched only inside
 * with_queue.
 */
#include "os/clock.hpp"
#include "reader/judge.hpp"
#include "reader/reader_queue.hpp"

#include <algorithm>

namespace zelvo {

namespace {

constexpr std::size_t batch_size = 20;

// False when either callback is unset. The setting is read afresh on each call, so switching the
// reader off mid-pass stops it before the next batch.
bool reader_enabled(AiReader& reader)
{
    bool enabled = false;
    auto const& callbacks = reader.callbacks();
    if (!callbacks.with_store || !callbacks.mail_enabled_in)
        return false;
    callbacks.with_store([&](Store& store) { enabled = callbacks.mail_enabled_in(store.settings); });
    return enabled;
}

void refresh(AiReader& reader)
{
    if (reader.callbacks().refresh_panel)
        reader.callbacks().refresh_panel();
}

// The first waiting item's class decides; up to 20 of that class, in queue
// order, leave `waiting` and are copied into flight.
std::vector<ReaderItem> take_batch(ReaderQueue& queue)
{
    std::vector<ReaderItem> batch;
    std::vector<ReaderItem> kept;
    // The queue must not be empty here; run_reading_pass checks that under the same lock.
    auto const wanted = batch_class(queue.waiting.front());
    for (auto& item : queue.waiting) {
        // With 25 waiting items of the wanted class, the first 20 leave and the last 5 stay, in
        // their old order among the other classes.
        if (batch.size() < batch_size && batch_class(item) == wanted)
            batch.push_back(std::move(item));
        else
            kept.push_back(std::move(item));
    }
    queue.waiting = std::move(kept);
    for (auto const& item : batch)
        queue.in_flight.insert_or_assign(item.key, item);
    return batch;
}

// Clears `running` however the pass ends, so a fault never blocks later passes.
class RunningMark {
public:
    explicit RunningMark(AiReader& reader)
        : m_reader(reader)
    {
    }
    ~RunningMark()
    {
        if (m_armed)
            m_reader.with_queue([](ReaderQueue& queue) { queue.running = false; });
    }
    RunningMark(RunningMark const&) = delete;
    RunningMark& operator=(RunningMark const&) = delete;
    // For a pass that has already cleared `running` under the lock: clearing it again later could
    // wipe the mark of a newer pass.
    void disarm() { m_armed = false; }

private:
    AiReader& m_reader;
    bool m_armed { true };
};

} // namespace

void schedule_reading(AiReader& reader, int64_t delay_ms)
{
    // The latest schedule wins. If two calls get generations 5 and 6, the timer holding 5 finds 6
    // and gives up. The timer keeps a reference, so the reader must outlive it.
    uint64_t const generation = reader.with_queue([](ReaderQueue& queue) {
        queue.scheduled = true;
        return ++queue.generation;
    });
    reader.later(delay_ms, [&reader, generation] {
        bool const due = reader.with_queue([&](ReaderQueue& queue) {
            if (queue.generation != generation || !queue.scheduled)
                return false;
            queue.scheduled = false;
            return true;
        });
        if (due)
            run_reading_pass(reader);
    });
}

void run_reading_pass(AiReader& reader)
{
    bool const busy = reader.with_queue([](ReaderQueue& queue) {
        ++queue.generation;
        queue.scheduled = false;
        if (queue.running)
            queue.again = true;
        return queue.running;
    });
    if (busy)
        return;
    if (!reader_enabled(reader)) {
        clear_reader_queue(reader);
        return;
    }
    reader.with_queue([](ReaderQueue& queue) { queue.running = true; });
    RunningMark running(reader);

    std::optional<int64_t> next_delay;
    for (bool turn = true; turn;) {
        // Reset before the queue is drained, so that a request arriving during the drain is still
        // seen below.
        reader.with_queue([](ReaderQueue& queue) { queue.again = false; });
        while (reader_enabled(reader)) {
            auto batch = reader.with_queue([](ReaderQueue& queue) {
                if (queue.waiting.empty() || now_ms() < queue.paused_until)
                    return std::vector<ReaderItem>();
                return take_batch(queue);
            });
            if (batch.empty())
                break;
            refresh(reader);
            if (!ask_claude(reader, batch))
                break;
        }
        // Testing `again` and clearing `running` share one lock: a concurrent call either leaves
        // its request in time or finds no pass running.
        turn = reader.with_queue([&](ReaderQueue& queue) {
            int64_t const now = now_ms();
            if (queue.again && !queue.waiting.empty() && now >= queue.paused_until)
                return true;
            queue.running = false;
            // With a reading delay of 5000 ms and a pause ending in 30000 ms the next pass waits
            // 30000; once the pause is over it waits 5000.
            if (!queue.waiting.empty() && !queue.scheduled)
                next_delay
                    = std::max(reader.reading_delay_ms(), std::max<int64_t>(queue.paused_until - now, 0));
            return false;
        });
    }
    running.disarm();
    if (next_delay && reader_enabled(reader))
        schedule_reading(reader, *next_delay);
    refresh(reader);
}

void clear_reader_queue(AiReader& reader)
{
    // Items in flight stay: only waiting ones are dropped, and a pending timer is made void.
    reader.with_queue([](ReaderQueue& queue) {
        ++queue.generation;
        queue.scheduled = false;
        queue.waiting.clear();
    });
    refresh(reader);
}

void schedule_reading(shell::App const& app, int64_t delay_ms)
{
    if (auto* reader = app.try_state<AiReader>())
        schedule_reading(*reader, delay_ms);
}

void run_reading_pass(shell::App const& app)
{
    if (auto* reader = app.try_state<AiReader>())
        run_reading_pass(*reader);
}

void clear_reader_queue(shell::App const& app)
{
    if (auto* reader = app.try_state<AiReader>())
        clear_reader_queue(*reader);
}

} // namespace zelvo
