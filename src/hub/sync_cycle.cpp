/*
 * Runs the sync cycle in passes until no request for another is left. A pass starts the fetches of
 * the due sources together, collects and applies the answers in hub order, then records the
 * result, runs the after-pass steps and asks for an outbox flush. The `Shared` lock is held in
 * short blocks and is free while a source is awaited. Functions here that take an `App` without a
 * `Shared` lock it themselves, so they must be called outside those blocks.
 */
#include "hub/sync_cycle.hpp"

#include "app/mood.hpp"
#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "hub/hub.hpp"
#include "hub/hub_threads.hpp"
#include "hub/ingest.hpp"
#include "hub/run_flags.hpp"
#include "hub/timed_fetch.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "reader/ai_reader.hpp"
#include "reader/reader_queue.hpp"
#include "store/deliverables.hpp"
#include "store/editing.hpp"
#include "store/expiry.hpp"
#include "text/clean.hpp"

#include <string>
#include <unordered_set>
#include <utility>

namespace zelvo {

namespace {

// Sets or clears the fetching flag; the bird hears of it when its mood word changes.
void set_fetching(shell::App const& app, Shared& shared, bool fetching)
{
    auto& mood = shared.part<Mood>();
    // Copied into a string before the flag changes, to compare the word before and after.
    std::string const before(mood_word(mood));
    mood.fetching = fetching;
    if (mood_word(mood) != before)
        push_avatar_update(app, shared);
    emit_panel_data(app, shared);
}

// Marks done the first task of each finished (source, source id) when it is
// still open; answers how many.
int mark_finished(Store& store, std::vector<FinishedItem> const& done, int64_t now)
{
    int marked = 0;
    for (auto const& item : done) {
        auto source = clean_line(item.source, 40);
        auto source_id = clean_line(item.source_id, 200);
        // An id that cleans to nothing could not name one item, so it is skipped.
        if (source_id.empty())
            continue;
        auto index = find_source_task(store, source, source_id);
        if (!index)
            continue;
        auto& task = store.tasks[*index];
        // A task already done keeps its first `done_at` and is not counted, so a source that
        // repeats its finished list causes no further save.
        if (task.done || task.deleted_at)
            continue;
        task.done = true;
        task.done_at = now;
        ++marked;
    }
    return marked;
}

// Stores a reading for review and shows it through the mood and the panel. When the store does not
// take the reading, nothing else happens.
void offer_deliverables(shell::App const& app, Shared& shared, DeliverablesReading const& reading)
{
    auto& store = shared.store;
    if (!store_deliverables_preview(store, deliverables_reading_json(reading), now_ms()))
        return;
    // While an earlier reading is still pending the flag is already set and needs no save, but the
    // mood and panel below are brought up to date all the same.
    if (!store.deliverables_pending) {
        store.deliverables_pending = true;
        save_state(store);
    }
    auto& mood = shared.part<Mood>();
    std::string const before(mood_word(mood));
    mood.deliverables = true;
    if (mood_word(mood) != before)
        push_avatar_update(app, shared);
    emit_panel_data(app, shared);
}

// One fetch under way. The connector stays at hand for its label and for reporting a lost sign-in;
// `started_at` is where its deadline counts from.
struct Slot {
    std::shared_ptr<Connector> connector;
    std::shared_ptr<FetchSlot> fetch;
    int64_t started_at { 0 };
};

// One pass of a cycle, steps 1 to 9: the run flags decide whether another follows.
void run_pass(shell::App const& app, Hub& hub)
{
    auto stop = hub.stopping.get_token();
    // Taken before any work because the 800 ms of shown fetching count from here: a pass whose
    // work took 300 ms waits 500 more.
    int64_t const started = now_ms();
    std::vector<std::shared_ptr<Connector>> due;
    std::unordered_set<std::string> known_ids;
    {
        auto shared = shared_state(app).lock();
        set_fetching(app, *shared, true);
        due = due_sources(hub, shared->store);
        // Remembers which tasks existed before the fetch, so that the summary can tell the new
        // ones afterwards.
        known_ids.reserve(shared->store.tasks.size());
        for (auto const& task : shared->store.tasks)
            known_ids.insert(task.id);
    }

    std::vector<Slot> slots;
    slots.reserve(due.size());
    for (auto const& connector : due)
        slots.push_back({ connector, start_fetch(connector), now_ms() });

    int answered = 0;
    for (auto& slot : slots) {
        // The deadline counts from the fetch's own start, not from this wait. Three silent sources
        // started together thus time out together after about 30 s, not one after another after 90
        // s.
        auto answer = await_fetch(*slot.fetch, slot.started_at + fetch_wait_ms, stop);
        if (!answer) {
            diagnostic("Zelvo: {} sync failed: timed out", slot.connector->label());
            continue;
        }
        // There are two layers: an empty answer was a timeout, and an answer without a value is a
        // failure the source reported. One source's failure does not keep the next from being
        // applied.
        if (!*answer) {
            auto const& error = answer->error();
            diagnostic("Zelvo: {} sync failed: {}", slot.connector->label(), error.text);
            // A passing failure waits for the next cycle; a refused fetch has no change to drop.
            if (error.kind == FailureKind::sign_in_again)
                slot.connector->sign_in_lost(error.text);
            continue;
        }
        apply_fetch_outcome(app, std::move(**answer));
        ++answered;
    }

    {
        auto shared = shared_state(app).lock();
        auto& store = shared->store;
        int64_t const now = now_ms();
        // When no source answered, or none was due, the last sync time and the last summary stay
        // as they were; expiry below runs regardless.
        if (answered > 0) {
            store.last_sync = now;
            save_state(store);
        }
        if (expire_suggestions(store, now) > 0)
            refresh_mood(app, *shared);
        if (answered > 0) {
            FetchSummary summary { .at = now };
            for (auto const& task : store.tasks) {
                // Tasks with a parent are not counted. With a and b known before, a new suggested
                // c and a child d of c give one added and one suggested.
                if (task.parent_id || known_ids.contains(task.id))
                    continue;
                ++summary.added;
                if (task.group == "suggested")
                    ++summary.suggested;
            }
            // Taken inside the `Shared` lock, so code holding this mutex must not ask for
            // `Shared`, or the two could block each other.
            std::lock_guard lock(hub.last_fetch_mutex);
            hub.last_fetch = summary;
        }
    }
    // These steps run on the cycle's thread without the `Shared` lock, while the bird still shows
    // fetching.
    for (auto const& step : hub.after_pass)
        step(app);

    queue_outbox_flush(app);
    (void)wait_on_clock(stop, started + fetching_shown_ms);

    auto shared = shared_state(app).lock();
    set_fetching(app, *shared, false);
}

} // namespace

void hand_to_reader(shell::App const& app, std::function<bool(Store&, AiReader&)> const& queue)
{
    auto* reader = app.try_state<AiReader>();
    if (!reader)
        return;
    bool queued = false;
    {
        auto shared = shared_state(app).lock();
        queued = queue(shared->store, *reader);
    }
    // Called between the two locked blocks, once the queue has been filled and the lock let go.
    if (queued)
        schedule_reading(app, reader->reading_delay_ms());
    auto shared = shared_state(app).lock();
    emit_panel_data(app, *shared);
}

void apply_fetch_outcome(shell::App const& app, FetchOutcome outcome)
{
    {
        auto shared = shared_state(app).lock();
        // Items go in before the finished marks, so that a task made from this same answer can be
        // found and marked done.
        ingest_fetched_items(app, *shared, std::move(outcome.items));
        auto& store = shared->store;
        if (mark_finished(store, outcome.done, now_ms()) > 0) {
            save_state(store);
            refresh_mood(app, *shared);
        }
        if (outcome.deliverables)
            offer_deliverables(app, *shared, *outcome.deliverables);
    }
    // Has to stay outside the block above, because `hand_to_reader` takes the `Shared` lock
    // itself.
    if (outcome.mail) {
        hand_to_reader(app, [&](Store& store, AiReader& reader) {
            return queue_mails_for_reader(store, reader, *outcome.mail, outcome.mail_full);
        });
    }
}

void run_sync_cycle(shell::App const& app)
{
    auto& hub = hub_state(app);
    if (hub.stopping.stop_requested() || !enter_sync_cycle(hub))
        return;
    // Built only after entry succeeded: a caller that was turned away must not reset the flags of
    // the cycle that is running.
    RunGuard guard(app, reset_sync_cycle);
    do
        run_pass(app, hub);
    while (end_sync_pass(hub));
}

void fetch_now(shell::App const& app)
{
    auto& hub = hub_state(app);
    // Comes before the cycle so that its pass finds the caches already dropped.
    for (auto const& source : hub.sources)
        source->force_fetch();
    run_sync_cycle(app);
    bool read_mail = false;
    {
        auto shared = shared_state(app).lock();
        // Read after the cycle, so a switch changed meanwhile counts; the lock is let go before
        // the reading pass starts.
        read_mail = source_switched_on(shared->store.settings, "mail");
    }
    if (read_mail)
        run_reading_pass(app);
}

} // namespace zelvo
