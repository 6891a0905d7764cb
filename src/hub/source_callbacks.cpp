/*
 * Builds the records of calls through which sources and the AI reader read and change the store.
 * The closures share an anchor to the application instead of a reference to it, and most go
 * through `locked`, which gives them the application and the `Shared` state, or returns the empty
 * answer passed to it when the application is gone. Calls that change tasks work through their
 * whole list first, then save and refresh the mood once, and skip both when nothing changed.
 */
#include "hub/source_callbacks.hpp"

#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "hub/app_anchor.hpp"
#include "hub/hub.hpp"
#include "hub/ingest.hpp"
#include "os/clock.hpp"
#include "store/deliverables.hpp"
#include "store/editing.hpp"
#include "store/ledger.hpp"
#include "store/rules.hpp"
#include "text/clean.hpp"
#include "text/https_url.hpp"

#include <limits>
#include <memory>
#include <string_view>
#include <utility>

namespace zelvo {

namespace {

// Seven days: 7 * 24 * 3600 * 1000 ms.
constexpr int64_t default_mail_window_ms = 604'800'000;

// Reads the stored start of mail reading; null, text and fractions give none, and the caller then
// falls back to its default window. The unsigned case has to come first because the JSON library
// also calls unsigned numbers integers, and a value above the int64 maximum would turn negative in
// the cast.
std::optional<int64_t> stored_mail_since(nlohmann::json const& value)
{
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(value.get<uint64_t>());
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    return std::nullopt;
}

// Gives an open or done Slack task the title the reader proposed. A title the user chose, a
// deleted task and a proposal that cleans to nothing are left alone. `changed` is set but not
// cleared here, so one flag can gather a whole batch.
void retitle(Store& store, RetitleEntry const& entry, bool& changed)
{
    auto index = find_source_task(store, "slack", entry.source_id);
    if (!index)
        return;
    auto title = clean_line(entry.title, 500);
    auto source_title = clean_line(entry.source_title, 500);
    auto& task = store.tasks[*index];
    if (title.empty() || task.renamed || task.deleted_at)
        return;
    // Must run before the title is overwritten. A task titled "hey, can you look" without a source
    // title keeps that text as its source title; at a second retitling the field is filled, so the
    // earlier AI title does not replace it.
    if (!source_title.empty())
        task.source_title = std::move(source_title);
    else if (!task.source_title)
        task.source_title = task.title;
    task.title = std::move(title);
    task.titled_by = "ai";
    changed = true;
}

} // namespace

SourceIds reply_ids(std::shared_ptr<AppAnchor> anchor, std::string source)
{
    // Anchor and source name are copied into the closure, which outlives this call. The inner
    // function may capture by reference because it has finished when `locked` returns.
    return [anchor, source] {
        return locked(anchor, std::vector<std::string>(), [&](shell::App const&, Shared& shared) {
            return open_source_ids(shared.store, source, is_reply_id);
        });
    };
}

OpenInBrowser browser_opener(std::shared_ptr<AppAnchor> anchor)
{
    // Takes no `Shared` lock, since opening a link needs just the application handle. The 0 is a
    // placeholder answer that nobody reads.
    return [anchor](std::string const& url) {
        auto link = parse_https_url(url);
        if (!link)
            return;
        anchor->with_app(0, [&](shell::App const& app) {
            (void)app.open_link(*link); // a link that will not open is dropped
            return 0;
        });
    };
}

JiraCallbacks jira_callbacks(shell::App const& app)
{
    // The closures copy this anchor and must not capture `app`, a reference that may be gone when
    // a late fetch calls them.
    auto anchor = anchor_of(app);
    JiraCallbacks callbacks;
    callbacks.open_in_browser = browser_opener(anchor);
    callbacks.open_jira_keys = [anchor] {
        return locked(anchor, std::vector<std::string>(), [](shell::App const&, Shared& shared) {
            return open_source_ids(shared.store, "jira", [](std::string const&) { return true; });
        });
    };
    callbacks.muted_jira_projects = [anchor] {
        return locked(anchor, std::vector<std::string>(), [](shell::App const&, Shared& shared) {
            std::vector<std::string> muted;
            for (auto const& rule : list_rules(shared.store.connection)) {
                auto kind = rule.find("kind");
                auto paused = rule.find("paused");
                auto value = rule.find("value");
                // The string test comes before the `get` below, which throws on another type; a
                // malformed rule is skipped and the rest still count.
                if (kind == rule.end() || *kind != "mute-jira" || value == rule.end() || !value->is_string())
                    continue;
                // A rule without "paused" is active, and so is one whose "paused" is something
                // other than the JSON value true, such as 1 or "true".
                if (paused != rule.end() && *paused == true)
                    continue;
                muted.push_back(value->get<std::string>());
            }
            return muted;
        });
    };
    return callbacks;
}

MailCallbacks mail_callbacks(shell::App const& app)
{
    auto anchor = anchor_of(app);
    MailCallbacks callbacks;
    callbacks.update_jira_seen = [anchor](std::function<void(nlohmann::json&)> const& edit) {
        locked(anchor, 0, [&](shell::App const&, Shared& shared) {
            auto& store = shared.store;
            // Anything stored that is not an object is edited as an empty one. If the edit leaves
            // it empty, the stored value stays as it was and nothing is saved.
            auto const before = store.jira_seen.is_object() ? store.jira_seen : nlohmann::json::object();
            auto edited = before;
            // Runs under the lock on a copy, so an edit that throws halfway leaves the stored
            // object untouched.
            edit(edited);
            if (edited != before) {
                store.jira_seen = std::move(edited);
                save_state(store);
            }
            return 0;
        });
    };
    callbacks.deliverables_mail_seen = [anchor](std::string const& mail_id, int64_t received_at) {
        return locked(anchor, false, [&](shell::App const&, Shared& shared) {
            return deliverables_already_seen(shared.store, mail_id, received_at);
        });
    };
    callbacks.mail_since = [anchor] {
        return locked(anchor, std::optional<int64_t>(), [](shell::App const&, Shared& shared) {
            auto const& store = shared.store;
            if (!source_switched_on(store.settings, "mail"))
                return std::optional<int64_t>();
            if (auto stored = stored_mail_since(store.mail_since))
                return stored;
            // The fallback is not stored, so it moves with the clock: each call without a usable
            // stored value starts seven days before that call.
            return std::optional<int64_t>(now_ms() - default_mail_window_ms);
        });
    };
    callbacks.outlook_enabled = [anchor] {
        return locked(anchor, false, [](shell::App const&, Shared& shared) {
            return source_switched_on(shared.store.settings, "outlook");
        });
    };
    callbacks.open_outlook_reply_ids = reply_ids(anchor, "outlook");
    callbacks.matches_priority_sender = [anchor](std::string const& sender) {
        return locked(anchor, false, [&](shell::App const&, Shared& shared) {
            return is_priority_sender(shared.store.connection, sender, false);
        });
    };
    callbacks.mail_verdict_is_task = [anchor](std::string const& mail_id) {
        return locked(anchor, false, [&](shell::App const&, Shared& shared) {
            auto entry = find_ledger_entry(shared.store.connection, "mail", mail_id);
            // A mail without a ledger entry answers false, the same as one judged to be no task.
            return entry && (entry->verdict == "task" || entry->verdict == "review");
        });
    };
    return callbacks;
}

ReaderCallbacks reader_callbacks(shell::App const& app)
{
    auto anchor = anchor_of(app);
    ReaderCallbacks callbacks;
    // The job may use the store reference just while it runs; keeping it would mean touching the
    // store without the lock.
    callbacks.with_store = [anchor](StoreJob const& job) {
        locked(anchor, 0, [&](shell::App const&, Shared& shared) {
            job(shared.store);
            return 0;
        });
    };
    // Reads the settings it is handed and needs neither anchor nor lock, so it answers even after
    // the application is gone.
    callbacks.mail_enabled_in = [](Settings const& settings) { return source_switched_on(settings, "mail"); };
    callbacks.ingest_items = [anchor](std::vector<SourceItem> items) {
        locked(anchor, 0, [&](shell::App const& app, Shared& shared) {
            ingest_fetched_items(app, shared, std::move(items));
            return 0;
        });
    };
    callbacks.propose_maybe_done = [anchor](std::vector<std::string> const& mail_ids) {
        locked(anchor, 0, [&](shell::App const& app, Shared& shared) {
            auto& store = shared.store;
            bool changed = false;
            for (auto const& id : mail_ids) {
                // Ids without a task are passed over. `|=` evaluates its right side even when
                // `changed` is already true; a short-circuiting `||` would stop setting hints
                // after the first change.
                if (auto index = find_source_task(store, "mail", id))
                    changed |= set_task_hint(store.tasks, *index, "maybe-done");
            }
            if (changed) {
                save_state(store);
                refresh_mood(app, shared);
            }
            return 0;
        });
    };
    // Entries are applied in order, so when two name the same task the later title stands.
    callbacks.retitle_slack_tasks = [anchor](std::vector<RetitleEntry> const& entries) {
        locked(anchor, 0, [&](shell::App const& app, Shared& shared) {
            bool changed = false;
            for (auto const& entry : entries)
                retitle(shared.store, entry, changed);
            if (changed) {
                save_state(shared.store);
                refresh_mood(app, shared);
            }
            return 0;
        });
    };
    callbacks.refresh_panel = [anchor] {
        locked(anchor, 0, [](shell::App const& app, Shared& shared) {
            emit_panel_data(app, shared);
            return 0;
        });
    };
    return callbacks;
}

} // namespace zelvo
