/*
 * Queues task changes in the `outbox` table and sends them to the source the task came from.
 * Enqueuing writes one row per source and source id and asks for a flush; a flush reads the due
 * rows, passes each to its connector, and then removes the row or puts it off. The shared lock is
 * held for the database work and released during the connector's call. A row can therefore change
 * while it is being sent, so the retry update matches on action and attempts as well as on the id.
 */
#include "hub/outbox.hpp"

#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "hub/hub_threads.hpp"
#include "hub/run_flags.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "store/outbox.hpp"
#include "text/plain_text.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace zelvo {

namespace {

// 1 minute, 5 minutes, 30 minutes, 2 hours and 6 hours. There is no last attempt: from the fifth
// failure on, the 6 hours repeat.
constexpr std::array<int64_t, 5> backoff_ms { 60'000, 300'000, 1'800'000, 7'200'000, 21'600'000 };
constexpr std::size_t error_limit = 300;

// `read_outbox_row` reads these columns by position, so the two must change together.
constexpr std::string_view row_query = "SELECT id, source, source_id, action, attempts FROM outbox";

std::string_view action_word(OutboxAction action)
{
    return action == OutboxAction::complete ? "complete" : "reopen";
}

std::vector<OutboxItem> due_rows(Store& store, int64_t now)
{
    std::vector<OutboxItem> rows;
    auto statement = store.connection.prepare(std::string(row_query) + " WHERE next_at <= ? ORDER BY id");
    if (!statement || !statement->bind(1, now))
        return rows;
    for (;;) {
        auto row = statement->step();
        // An error ends the list like the last row does; rows not read stay in the table for a
        // later flush.
        if (!row || !*row)
            break;
        if (auto item = read_outbox_row(*statement))
            rows.push_back(std::move(*item));
    }
    return rows;
}

std::optional<OutboxItem> reread_row(Store& store, int64_t id)
{
    auto statement = store.connection.prepare(std::string(row_query) + " WHERE id = ?");
    if (!statement || !statement->bind(1, id))
        return std::nullopt;
    auto row = statement->step();
    if (!row || !*row)
        return std::nullopt;
    return read_outbox_row(*statement);
}

// The connector that takes the source's changes, ready or not.
std::shared_ptr<Connector> find_taker(Hub const& hub, std::string_view source)
{
    for (auto const& connector : hub.sources) {
        if (connector->id() == source && connector->takes_changes())
            return connector;
    }
    return nullptr;
}

// The connector that takes this row's changes, when it can now.
std::shared_ptr<Connector> ready_taker(Hub const& hub, std::string_view source)
{
    auto taker = find_taker(hub, source);
    return taker && taker->is_ready() ? taker : nullptr;
}

// The update applies only to the row as it was sent. If the opposite action was queued during the
// send, nothing matches, and the new change keeps its own due time and its count of 0.
void retry_later(Store& store, OutboxItem const& row, std::string_view message)
{
    auto statement = store.connection.prepare("UPDATE outbox SET attempts = attempts + 1, next_at = ?, "
                                              "last_error = ? WHERE id = ? AND action = ? AND attempts = ?");
    if (statement
        && statement->bind_all(now_ms() + outbox_backoff_ms(row.attempts),
            first_characters(message, error_limit), row.id, row.action, row.attempts))
        (void)statement->run();
}

// Sends one row; answers whether it reached the source.
bool send_row(shell::App const& app, Hub& hub, int64_t id)
{
    std::optional<OutboxItem> row;
    {
        auto shared = shared_state(app).lock();
        // The list of due rows was read before the earlier sends, so this row may be gone by now
        // or ask for the other action. What is sent is its present state.
        row = reread_row(shared->store, id);
    }
    if (!row)
        return false;
    auto connector = ready_taker(hub, row->source);
    // A source that is not ready costs the row no attempt: it stays as it is and remains due.
    if (!connector)
        return false;
    auto status = row->action == "complete" ? ChangeStatus::completed : ChangeStatus::pending;
    // Runs without the shared lock, so a slow source does not hold up others that need the state.
    auto outcome = connector->apply_change(row->source_id, status);

    {
        auto shared = shared_state(app).lock();
        auto& store = shared->store;
        if (outcome) {
            remove_outbox_item(store.connection, row->id, row->action, row->attempts);
        } else if (outcome.error().kind == FailureKind::give_up) {
            auto const& error = outcome.error();
            diagnostic("Zelvo: {} refused a change for good ({}); dropped", connector->label(),
                error.code.value_or(error.message));
            remove_outbox_item(store.connection, row->id, row->action, row->attempts);
        } else {
            // Kept while the source is signed out: it goes once a new sign-in makes the source ready.
            retry_later(store, *row, outcome.error().message);
        }
    }
    // Comes after the block above has released the shared lock. The row itself has already been
    // put off by `retry_later`.
    if (!outcome && outcome.error().kind == FailureKind::sign_in_again)
        connector->sign_in_lost(outcome.error().message);
    // True after a failed call as well, since the row may have been dropped or put off and the
    // panel has to show it.
    return true;
}

void flush_pass(shell::App const& app, Hub& hub)
{
    std::vector<OutboxItem> rows;
    {
        auto shared = shared_state(app).lock();
        rows = due_rows(shared->store, now_ms());
    }
    bool handled = false;
    for (auto const& row : rows)
        handled |= send_row(app, hub, row.id);
    if (!handled)
        return;
    auto shared = shared_state(app).lock();
    emit_panel_data(app, *shared);
}

} // namespace

int64_t outbox_backoff_ms(int64_t attempts)
{
    // 0 attempts give 60000 ms, 2 give 1800000, and 4 or more give 21600000; a negative count is
    // treated as 0.
    return backoff_ms[static_cast<std::size_t>(std::clamp<int64_t>(attempts, 0, backoff_ms.size() - 1))];
}

void enqueue_outbox_action(shell::App const& app, Store& store, std::string_view task_id, OutboxAction action)
{
    auto index = task_index(store.tasks, task_id);
    if (!index)
        return;
    auto const& task = store.tasks[*index];
    auto const* hub = app.try_state<Hub>();
    // Uses `find_taker`, not `ready_taker`, so a change made while the source is not ready is
    // still queued.
    auto taker = hub && task.source_id ? find_taker(*hub, task.source) : nullptr;
    if (!taker || !taker->takes_changes_of(*task.source_id))
        return;
    int64_t const now = now_ms();
    // One row per source and source id: completing and then reopening a task before the send
    // leaves a single "reopen" row, due now and with 0 attempts. `created_at` keeps its first
    // value.
    auto statement = store.connection.prepare(
        "INSERT INTO outbox (source, source_id, action, attempts, next_at, last_error, created_at) VALUES "
        "(?, "
        "?, ?, 0, ?, NULL, ?)\n"
        "             ON CONFLICT (source, source_id) DO UPDATE SET action = excluded.action, attempts = 0, "
        "next_at = excluded.next_at, last_error = NULL");
    if (statement && statement->bind_all(task.source, *task.source_id, action_word(action), now, now))
        (void)statement->run();
    queue_outbox_flush(app);
}

void flush_outbox(shell::App const& app)
{
    auto& hub = hub_state(app);
    if (!enter_outbox_flush(hub))
        return;
    // Made only after `enter_outbox_flush` has agreed, so a call turned away above leaves the
    // flags alone.
    RunGuard guard(app, clear_outbox_flags);
    do
        flush_pass(app, hub);
    while (end_outbox_flush_pass(hub));
}

bool has_outbox_row(Database& database, std::string_view source, std::string_view source_id)
{
    auto statement = database.cached("SELECT 1 FROM outbox WHERE source = ? AND source_id = ?");
    // A database failure gives the same answer as a missing row.
    if (!statement || !(*statement)->bind_all(source, source_id))
        return false;
    auto row = (*statement)->step();
    return row && *row;
}

std::optional<OutboxItem> read_outbox_row(Statement const& row)
{
    // A row with a NULL or another type in one of these columns gives nothing, so `due_rows`
    // passes over it and it is not sent.
    if (row.column_type(0) != ColumnType::Integer || row.column_type(1) != ColumnType::Text
        || row.column_type(2) != ColumnType::Text || row.column_type(3) != ColumnType::Text
        || row.column_type(4) != ColumnType::Integer)
        return std::nullopt;
    return OutboxItem { row.column_int64(0), std::string(row.column_text(1)), std::string(row.column_text(2)),
        std::string(row.column_text(3)), row.column_int64(4) };
}

} // namespace zelvo
