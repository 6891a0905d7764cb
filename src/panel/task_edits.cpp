/*
 * Applies the panel's edits to a task, records what the user's choices say about a mail sender,
 * and builds the arguments for opening a mail. `edit_task` validates the request and then applies
 * title, notes and group in that order; a change of group goes through `move_task_to_group`, which
 * is also used on its own. Tasks are addressed by position in the store's list, so a position is
 * looked up again by id after a step that may have changed the store. The functions work on state
 * handed to them and take no lock.
 */
#include "panel/task_edits.hpp"

#include "app/window_refresh.hpp"
#include "store/editing.hpp"
#include "store/ledger.hpp"
#include "store/signals.hpp"
#include "store/store.hpp"
#include "text/clean.hpp"
#include "text/hex.hpp"
#include "text/plain_text.hpp"

#include <algorithm>
#include <array>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr std::size_t notes_limit = 10'000;
// Both bounds are inclusive and count characters, not the bytes that the hex digits encode.
constexpr std::size_t entry_id_min = 2;
constexpr std::size_t entry_id_max = 1000;

std::string const unknown_task_text = "Unknown task";

// The task, when it is in the working set and not in the trash.
std::optional<std::size_t> live_task(Store const& store, std::string_view id)
{
    // The position returned holds only as long as the list of tasks is not changed.
    auto const index = task_index(store.tasks, id);
    if (!index || store.tasks[*index].deleted_at)
        return std::nullopt;
    return index;
}

// Names are compared exactly, and a single unknown member refuses the whole edit before any part
// of it is applied.
bool only_edit_members(json const& arg)
{
    static constexpr std::array<std::string_view, 4> allowed { "id", "title", "notes", "group" };
    return std::ranges::all_of(arg.items(),
        [](auto const& member) { return std::ranges::find(allowed, member.key()) != allowed.end(); });
}

std::expected<void, std::string> edit_title(Store& store, std::size_t index, json const& title)
{
    if (!title.is_string())
        return std::unexpected(std::string("Bad title"));
    auto const& text = title.get_ref<std::string const&>();
    // Surrounding white space does not count as a change: "  Buy milk " sent for "Buy milk"
    // succeeds without a rename.
    if (trim_white_space(text) == store.tasks[index].title)
        return {};
    // Renaming can only fail with the task missing or the title empty.
    return rename_task(store, store.tasks[index].id, text);
}

std::expected<void, std::string> edit_notes(Store& store, std::string_view id, json const& notes)
{
    if (!notes.is_string())
        return std::unexpected(std::string("Bad details"));
    auto const index = live_task(store, id);
    if (!index)
        return std::unexpected(unknown_task_text);
    auto cleaned = clean_text(notes.get_ref<std::string const&>(), notes_limit);
    auto& task = store.tasks[*index];
    // Notes with nothing left after cleaning are stored as absent, not as an empty text, so
    // clearing the field in the panel removes them.
    if (cleaned.empty())
        task.notes.reset();
    else
        task.notes = std::move(cleaned);
    // The task was changed directly, so the state must be saved here; the title's path leaves that
    // to `rename_task`.
    save_state(store);
    return {};
}

// A value that is not a string equals none of these words, so once this returns true, reading the
// group as a string cannot throw. "suggested" is not a list the user can choose here.
bool is_edit_list(json const& group)
{
    return group == "tasks" || group == "reply" || group == "weekly";
}

} // namespace

std::expected<void, std::string> edit_task(shell::App const& app, Shared& shared, json const& arg)
{
    auto& store = shared.store;
    // An id that is missing or not a string becomes empty and is then looked up like any other.
    std::string const id = arg.is_object() && arg.contains("id") && arg["id"].is_string()
        ? arg["id"].get<std::string>()
        : std::string();
    auto const index = live_task(store, id);
    if (!index)
        return std::unexpected(unknown_task_text);
    if (arg.is_object() && !only_edit_members(arg))
        return std::unexpected(std::string("Not allowed"));
    if (!arg.is_object()) {
        refresh_mood(app, shared);
        return {};
    }
    // The parts are applied one after another, and the first that fails ends the edit with its own
    // error.
    if (auto title = arg.find("title"); title != arg.end())
        if (auto renamed = edit_title(store, *index, *title); !renamed)
            return renamed;
    if (auto notes = arg.find("notes"); notes != arg.end())
        if (auto noted = edit_notes(store, id, *notes); !noted)
            return noted;
    auto group = arg.find("group");
    if (group == arg.end()) {
        refresh_mood(app, shared);
        return {};
    }
    if (!is_edit_list(*group))
        return std::unexpected(std::string("Unknown list"));
    // The position is looked up again because the title and notes steps have worked on the store
    // since the first lookup.
    auto const now_index = live_task(store, id);
    // A task already in the requested list is not moved, but the mood is still refreshed for the
    // title or notes that may have changed.
    if (now_index && store.tasks[*now_index].group == group->get_ref<std::string const&>()) {
        refresh_mood(app, shared);
        return {};
    }
    return move_task_to_group(app, shared, id, group->get_ref<std::string const&>());
}

std::expected<void, std::string> move_task_to_group(
    shell::App const& app, Shared& shared, std::string_view id, std::string_view group)
{
    auto& store = shared.store;
    auto const before = set_task_group(store, id, group);
    if (!before)
        return std::unexpected(before.error());
    // `before` is the group the task has just left. Only the step from "suggested" to "tasks"
    // counts as accepting: a move from "suggested" to "weekly" records nothing.
    if (*before == "suggested" && group == "tasks") {
        auto const index = task_index(store.tasks, id);
        if (index && store.tasks[*index].source == "mail" && store.tasks[*index].source_id) {
            // The ledger links the mail's id to its sender. Without a known sender no signal is
            // recorded, and the move still succeeds. These signals are what the proposal to route
            // a sender counts.
            auto const source_id = *store.tasks[*index].source_id;
            if (auto sender = ledger_sender(store.connection, source_id))
                record_signal(store.connection, "accept", *sender, source_id);
        }
    }
    refresh_mood(app, shared);
    return {};
}

void record_delete_signal(Store& store, std::string_view id)
{
    auto const index = task_index(store.tasks, id);
    // Only tasks that came from a mail and still carry its id can be traced to a sender; deleting
    // any other task leaves no signal.
    if (!index || store.tasks[*index].source != "mail" || !store.tasks[*index].source_id)
        return;
    auto const source_id = *store.tasks[*index].source_id;
    if (auto sender = ledger_sender(store.connection, source_id))
        record_signal(store.connection, "delete", *sender, source_id);
}

bool is_maybe_done(std::optional<std::size_t> index, std::vector<Task> const& tasks)
{
    // The position is tested against the size before it is used, so an absent or outdated one
    // gives false. A task without a hint does not match either.
    return index && *index < tasks.size() && tasks[*index].hint == "maybe-done";
}

// The two ids are checked independently, so the result can carry both, one or neither. An id that
// fails its check is left out instead of failing the call.
std::vector<std::string> mail_open_arguments(OpenRef const& open_ref)
{
    std::vector<std::string> args { "-Open" };
    if (!open_ref.is_object())
        return args;
    if (auto entry = open_ref.find("entryId"); entry != open_ref.end() && entry->is_string()) {
        auto const& id = entry->get_ref<std::string const&>();
        // Only hex digits pass, so an entry id cannot bring spaces, quotes or a leading dash into
        // the argument list. The cast keeps characters above 127 from turning into negative
        // values.
        if (id.size() >= entry_id_min && id.size() <= entry_id_max
            && std::ranges::all_of(id, [](char c) { return is_hex_digit(static_cast<unsigned char>(c)); })) {
            args.push_back("-EntryId");
            args.push_back(id);
        }
    }
    if (auto message = open_ref.find("messageId"); message != open_ref.end() && message->is_string()) {
        // A small reference holding just this id is run through `clean_open_ref`, so message ids
        // follow the rule used for references and need no second one here.
        auto const checked = clean_open_ref(json { { "kind", "outlook" }, { "messageId", *message } });
        if (checked) {
            args.push_back("-MessageId");
            args.push_back(message->get<std::string>());
        }
    }
    return args;
}

} // namespace zelvo
