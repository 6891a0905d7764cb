/*
 * Builds the JSON snapshot that the panel page draws, from the store, the shared parts, the hub
 * and the AI reader, and emits it as one event. Small helpers turn each source into JSON, and a
 * query that cannot run or an absent hub becomes an empty list, a zero or null, so that one gap
 * does not cost the rest. `build_panel_data` puts the pieces together under the caller's lock, for
 * the page's own request as well as for the pushed event.
 */
#include "panel/panel_data.hpp"

#include "app/mood.hpp"
#include "app/reminder_marks.hpp"
#include "app/update_slot.hpp"
#include "hub/hub.hpp"
#include "os/clock.hpp"
#include "panel/panel_window.hpp"
#include "panel/row_views.hpp"
#include "panel/sender_proposal.hpp"
#include "reader/reader_queue_state.hpp"
#include "store/rules.hpp"
#include "store/usage.hpp"
#include "text/clean.hpp"

#include <ctime>
#include <fmt/core.h>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr int64_t filtered_window_ms = 604'800'000; // 7 days

json settings_json(Settings const& settings)
{
    json sources = json::object();
    for (auto const& [id, on] : settings.sources)
        sources[id] = on;
    return { { "mascotSize", settings.mascot_size }, { "motion", settings.motion },
        { "colorway", settings.colorway }, { "theme", settings.theme }, { "group", settings.group },
        { "maximized", settings.maximized }, { "allowCapture", settings.allow_capture },
        { "sources", std::move(sources) }, { "startAtLogin", settings.start_at_login },
        { "reminders", reminders_to_json(settings.reminders) },
        { "profile", profile_to_json(settings.profile) } };
}

// Collects the views a row reader gives for one cached statement; none when it
// cannot be prepared or bound.
template<typename Read, typename... Params>
json rows_of(Database& database, std::string_view sql, Read read, Params const&... params)
{
    json rows = json::array();
    auto query = database.cached(sql);
    if (!query || !(*query)->bind_all(params...))
        return rows;
    // The reader moves the statement forward itself and gives none when it has no further row, so
    // a reader that does not step would never end this loop.
    while (auto row = read(**query))
        rows.push_back(std::move(*row));
    return rows;
}

// A failed query also gives 0, so the page then sees no unread notices rather than an error.
int64_t unread_notices(Database& database, int64_t now)
{
    auto query = database.cached("SELECT count(*) FROM notices WHERE read_at IS NULL AND expires_at > ?");
    if (!query || !(*query)->bind(1, now))
        return 0;
    auto row = (*query)->step();
    if (!row || !*row || (*query)->column_type(0) != ColumnType::Integer)
        return 0;
    return (*query)->column_int64(0);
}

// "%H:%M" in the local time zone; "" for a time the calendar cannot hold.
std::string local_clock_time(int64_t ms)
{
    // Division truncates toward zero, so a negative time with a remainder needs one second less to
    // round down: -1500 ms gives -1, then -2.
    std::time_t const seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return {};
    char text[16];
    auto length = std::strftime(text, sizeof text, "%H:%M", &local);
    return std::string(text, length);
}

std::string_view mails(int64_t count)
{
    return count == 1 ? "mail" : "mails";
}

json last_fetch_json(shell::App const& app)
{
    auto* hub = app.try_state<Hub>();
    return hub ? last_fetch_json(*hub) : json(nullptr);
}

} // namespace

// The order of the tests is the order of importance. The same `last_error` shows as the detail of
// "paused" while `now` is before `paused_until`, and as "error" from then on; a read under way
// hides both. While reading, the count takes in both groups: 2 waiting and 1 in flight give
// "Claude is reading 3 mails".
json reader_status_json(ReaderQueueState const& queue, int64_t now)
{
    auto status = [](std::string_view state, std::string detail) {
        return json { { "state", state }, { "detail", std::move(detail) }, { "local", true } };
    };
    if (queue.reading) {
        int64_t const shown = queue.waiting + queue.in_flight;
        return status("reading", fmt::format("Claude is reading {} {}", shown, mails(shown)));
    }
    if (now < queue.paused_until)
        return status("paused", queue.last_error.value_or("Paused"));
    if (queue.last_error)
        return status("error", *queue.last_error);
    if (queue.waiting > 0)
        return status("queued",
            fmt::format("{} new {} waiting (read within 3 minutes)", queue.waiting, mails(queue.waiting)));
    if (queue.last_read_at)
        return status("connected", "Last read " + local_clock_time(*queue.last_read_at));
    return status("ready", "Claude reads new mail in batches");
}

// Chooses the top-level tasks first and lets subtasks follow their parent. A top-level task shows
// while it is not done, or when it is done but still has an open subtask. Under a shown parent the
// done subtasks appear too, while those of a deleted parent do not. The views keep the order of
// `tasks`.
json panel_tasks_json(std::vector<Task> const& tasks)
{
    // Both sets hold views into the ids of `tasks`, so the vector must not change while they are
    // in use.
    std::unordered_set<std::string_view> open_parents;
    for (auto const& task : tasks)
        if (!task.deleted_at && task.parent_id && !task.done)
            open_parents.insert(*task.parent_id);
    std::unordered_set<std::string_view> shown;
    for (auto const& task : tasks)
        if (!task.deleted_at && !task.parent_id && (!task.done || open_parents.contains(task.id)))
            shown.insert(task.id);
    json views = json::array();
    for (auto const& task : tasks) {
        if (task.deleted_at)
            continue;
        if (shown.contains(task.parent_id ? std::string_view(*task.parent_id) : std::string_view(task.id)))
            views.push_back(task_view_json(task));
    }
    return views;
}

// Compares the stored preview with the weekly tasks as they are now. `present` gets the positions
// of items that already have a task of the same title, and `carry` the open tasks that no item
// names. Items A and B with open tasks B and C give `present` [1] and `carry` with C alone. Titles
// are matched by `comparable_text`, not letter by letter.
json deliverables_preview_json(Store const& store)
{
    auto const& stored = store.deliverables_preview;
    if (!stored.is_object())
        return nullptr;
    auto items = stored.find("items");
    if (items == stored.end() || !items->is_array())
        return nullptr;

    std::vector<Task const*> delivery;
    // Done tasks are collected as well: an item whose task is finished still counts as present,
    // and only `carry` leaves such tasks out.
    for (auto const& task : store.tasks)
        if (task.group == "weekly" && !task.parent_id && !task.deleted_at)
            delivery.push_back(&task);
    std::set<std::string> title_keys;
    for (auto const* task : delivery)
        title_keys.insert(comparable_text(task->title));
    std::set<std::string> item_keys;
    json present = json::array();
    // The index counts skipped items that are not text too, so a number in `present` stays the
    // position in the stored `items`.
    for (std::size_t i = 0; i < items->size(); ++i) {
        auto const& item = (*items)[i];
        if (!item.is_string())
            continue;
        auto key = comparable_text(item.get_ref<std::string const&>());
        if (title_keys.contains(key))
            present.push_back(i);
        item_keys.insert(std::move(key));
    }
    json carry = json::array();
    for (auto const* task : delivery)
        if (!task->done && !item_keys.contains(comparable_text(task->title)))
            carry.push_back({ { "id", task->id }, { "title", task->title } });

    // Works on a copy, so the two added lists reach the page but not the store.
    json preview = stored;
    preview["present"] = std::move(present);
    preview["carry"] = std::move(carry);
    return preview;
}

json connectors_json(shell::App const& app, int64_t now)
{
    json connectors = json::object();
    auto* hub = app.try_state<Hub>();
    if (!hub)
        return connectors;
    for (auto const& connector : hub->sources) {
        auto status = connector->status();
        auto id = connector->id();
        // The "mail" source's own line is the AI reader's, unless reading it failed.
        if (id == "mail" && status.state != ConnectorState::error) {
            auto* reader = app.try_state<AiReader>();
            // Without an AI reader, a default-made queue state supplies the line, so the entry for
            // "mail" is still there.
            connectors[id]
                = reader_status_json(reader ? reader_queue_state(*reader) : ReaderQueueState {}, now);
        } else {
            connectors[id] = connector_status_json(status);
        }
    }
    return connectors;
}

// Needs the shared lock held by the caller, since it reads the store and the parts throughout.
// Each key is set on every call, with null for a value that is absent, so the page can rely on the
// same keys each time. `Mood` is fetched as a part that must exist, while the reminder marks may
// be missing.
json build_panel_data(shell::App const& app, Shared& shared)
{
    auto& store = shared.store;
    auto& database = store.connection;
    auto const& mood = shared.part<Mood>();
    auto const* marks = shared.try_part<ReminderMarks>();

    json data = json::object();
    data["tasks"] = panel_tasks_json(store.tasks);
    data["outbox"] = rows_of(
        database, "SELECT source, count(*), max(last_error) FROM outbox GROUP BY source", outbox_row_json);
    data["settings"] = settings_json(store.settings);
    data["focus"] = marks ? marks->focus : json();
    json pool = json::array();
    for (auto& id : reminder_pool(app, store, now_ms(), true))
        pool.push_back(std::move(id));
    data["pool"] = std::move(pool);
    data["micBusyAt"] = marks && marks->mic_busy_at ? json(*marks->mic_busy_at) : json();
    data["lastSync"] = store.last_sync ? json(*store.last_sync) : json();
    data["fetching"] = mood.fetching;
    data["connectors"] = connectors_json(app, now_ms());
    data["deliverablesPreview"] = deliverables_preview_json(store);
    data["deliverablesCurrent"] = store.deliverables_seen;
    data["lastFetch"] = last_fetch_json(app);
    data["hiddenUntil"] = mood.hidden_until;
    data["proposal"] = sender_proposal_json(store, now_ms());
    data["rules"] = json(list_rules(database));
    // Takes in the rows of the last seven days, newest first, and stops at 200.
    data["filtered"] = rows_of(database,
        "SELECT source_id, subject, sender, reason, rule_id, at FROM filtered WHERE at > ? ORDER BY at DESC "
        "LIMIT 200",
        filtered_row_json, now_ms() - filtered_window_ms);
    data["usage"] = usage_summary(database);
    // One time serves both the list and the unread count, so a notice that expires in between
    // cannot be in one and not in the other.
    int64_t const now = now_ms();
    data["notices"] = rows_of(database,
        "SELECT id, kind, title, body, link, sent_at, read_at FROM notices WHERE expires_at > ? ORDER BY "
        "sent_at DESC, id",
        notice_row_json, now);
    data["noticesUnread"] = unread_notices(database, now);
    auto update = pending_update_version(app);
    data["update"] = update ? json(*update) : json();
    return data;
}

// Looks for the window first, so that no snapshot is built, with all its queries, when there is
// nobody to show it to.
void send_panel_data(shell::App const& app, Shared& shared)
{
    auto window = app.window(panel_label);
    if (!window)
        return;
    (void)window->emit("panel:data", build_panel_data(app, shared)); // a page going away misses it
}

} // namespace zelvo
