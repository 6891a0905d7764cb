// The task channels: add, move, toggle, remove, restore, reopen, edit,
// remind, open the source, group, nest, rename, and the answer to a
// "maybe-done" hint. Every change but opening the source runs under the
// `Shared` lock, so the change, its outbox row, its signal and its refresh
// are one step for every other thread.

#include "app/mail_opener.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/window_refresh.hpp"
#include "hub/outbox.hpp"
#include "os/clock.hpp"
#include "panel/action_outcome.hpp"
#include "panel/channel_args.hpp"
#include "panel/channel_families.hpp"
#include "panel/dispatcher.hpp"
#include "panel/task_edits.hpp"
#include "store/editing.hpp"
#include "store/store.hpp"
#include "text/https_url.hpp"
#include "text/plain_text.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

namespace {

using nlohmann::json;

// Applied to the page's text before the store sees the title, so an oversized argument is cut
// rather than refused.
constexpr std::size_t rename_argument_limit = 600;

std::string const gone_text = "That task is gone";
std::string const nothing_to_open_text = "Nothing to open for this task";

// A finished store change: the mood refresh, and null for the page.
ChannelAnswer refreshed(shell::App const& app, Shared& shared)
{
    refresh_mood(app, shared);
    return nullptr;
}

// Turns the result of a store change into the channel's answer. An error goes to the page and
// skips the mood refresh; on success the value is dropped, which is why one template can serve
// changes with different results.
template<typename Value>
ChannelAnswer after(shell::App const& app, Shared& shared, std::expected<Value, std::string> const& changed)
{
    if (!changed)
        return std::unexpected(changed.error());
    return refreshed(app, shared);
}

ChannelAnswer add(shell::App const& app, Shared& shared, json const& arg)
{
    NewTask request;
    // A missing title becomes an empty text, while the group and the parent stay optional, so the
    // store can tell "not given" from a given value.
    request.title = arg_text_or_empty(arg, "title");
    request.group = arg_string_field(arg, "group");
    request.parent_id = arg_string_field(arg, "parentId");
    return after(app, shared, add_task(shared.store, request, true, now_ms()));
}

ChannelAnswer move(shell::App const& app, Shared& shared, json const& arg)
{
    auto const before = arg_string_field(arg, "beforeId");
    // The view points into `before`, which therefore has to live until `move_task` returns.
    // Without a `beforeId` the store is given no position rather than an empty id.
    std::optional<std::string_view> before_id;
    if (before)
        before_id = *before;
    return after(app, shared, move_task(shared.store, arg_text_or_empty(arg, "id"), before_id));
}

ChannelAnswer toggle(shell::App const& app, Shared& shared, json const& arg)
{
    auto const id = json_to_string(arg);
    auto const index = toggle_task_done(shared.store, id, now_ms());
    if (!index)
        return std::unexpected(index.error());
    // The state is read after the toggle, so it is the new one: a task that was open is now done
    // and queues `complete`, and a done one queues `reopen`.
    bool const done = shared.store.tasks[*index].done;
    enqueue_outbox_action(app, shared.store, id, done ? OutboxAction::complete : OutboxAction::reopen);
    refresh_mood(app, shared);
    // The mood has to be refreshed first, or this would test the mood from before the toggle.
    // Reopening a task does not send `earned`, whatever the mood is.
    if (done && mood_word(shared.part<Mood>()) == "all-done")
        push_avatar_update(app, shared, { { "earned", true } });
    return nullptr;
}

ChannelAnswer remove(shell::App const& app, Shared& shared, json const& arg)
{
    auto const id = json_to_string(arg);
    // A failed delete returns here, before anything is queued for the source or recorded as a
    // signal.
    if (auto deleted = delete_task(shared.store, id, now_ms()); !deleted)
        return std::unexpected(deleted.error());
    // Deleting a task is written back to its source as completing it; `restore` later queues the
    // action that fits the task's state.
    enqueue_outbox_action(app, shared.store, id, OutboxAction::complete);
    record_delete_signal(shared.store, id);
    return refreshed(app, shared);
}

ChannelAnswer restore(shell::App const& app, Shared& shared, json const& arg)
{
    auto const restored = restore_task(shared.store, json_to_string(arg));
    if (!restored)
        return std::unexpected(restored.error());
    // One restore can bring back several tasks, and each gets its own write-back. A task that was
    // open before the delete queues `reopen`, which reverses the `complete` from `remove`; one
    // that was already done queues `complete` again.
    for (auto const& id : *restored) {
        auto const index = task_index(shared.store.tasks, id);
        bool const done = index && shared.store.tasks[*index].done;
        enqueue_outbox_action(app, shared.store, id, done ? OutboxAction::complete : OutboxAction::reopen);
    }
    return refreshed(app, shared);
}

ChannelAnswer reopen(shell::App const& app, Shared& shared, json const& arg)
{
    auto const id = json_to_string(arg);
    if (auto reopened = reopen_task(shared.store, id); !reopened)
        return std::unexpected(reopened.error());
    // Queued only once the store has reopened the task, so the source is not told of a change that
    // failed here.
    enqueue_outbox_action(app, shared.store, id, OutboxAction::reopen);
    return refreshed(app, shared);
}

// Any JSON number is a time; anything else clears the reminder.
std::optional<double> reminder_time(json const& arg)
{
    if (!arg.is_object())
        return std::nullopt;
    auto at = arg.find("at");
    // A missing `at` and an `at` of null take the same path, so the page can clear a reminder by
    // sending the id alone.
    if (at == arg.end() || !at->is_number())
        return std::nullopt;
    return at->get<double>();
}

ChannelAnswer remind(shell::App const& app, Shared& shared, json const& arg)
{
    auto const set
        = set_task_reminder(shared.store, arg_text_or_empty(arg, "id"), reminder_time(arg), now_ms());
    // Unlike most task changes, a failure here is sent as an outcome the page can show, not as a
    // failed call. The mood stays as it was.
    if (!set)
        return outcome_json(std::unexpected(set.error()));
    refresh_mood(app, shared);
    return outcome_json({});
}

ChannelAnswer group(shell::App const& app, Shared& shared, json const& arg)
{
    // `after` is not used because `move_task_to_group` refreshes the mood itself when it succeeds.
    auto const moved
        = move_task_to_group(app, shared, arg_text_or_empty(arg, "id"), arg_text_or_empty(arg, "group"));
    if (!moved)
        return std::unexpected(moved.error());
    return nullptr;
}

ChannelAnswer nest(shell::App const& app, Shared& shared, json const& arg)
{
    return after(app, shared,
        nest_task(shared.store, arg_text_or_empty(arg, "id"), arg_text_or_empty(arg, "parentId")));
}

ChannelAnswer rename(shell::App const& app, Shared& shared, json const& arg)
{
    // A missing title turns into an empty one, which the rename refuses, so the task keeps its old
    // title.
    auto const title = first_characters(arg_text_or_empty(arg, "title"), rename_argument_limit);
    return after(app, shared, rename_task(shared.store, arg_text_or_empty(arg, "id"), title));
}

ChannelAnswer answer_hint(shell::App const& app, Shared& shared, json const& arg)
{
    auto const id = arg_text_or_empty(arg, "id");
    // Only a real JSON true means yes. A missing or malformed `done` is taken as no, which drops
    // the hint and leaves the task as it is.
    bool const done
        = arg.is_object() && arg.contains("done") && arg["done"].is_boolean() && arg["done"].get<bool>();
    auto const index = task_index(shared.store.tasks, id);
    // An answer can arrive after the hint has gone, for instance when "no" is sent twice; the
    // second one is ignored without an error. The check also guarantees that `index` holds a valid
    // position for the code below.
    if (!is_maybe_done(index, shared.store.tasks))
        return nullptr;
    if (done) {
        if (auto toggled = toggle_task_done(shared.store, id, now_ms()); !toggled)
            return std::unexpected(toggled.error());
    } else {
        (void)set_task_hint(shared.store.tasks, *index, std::nullopt);
        // The hint is changed directly in the list of tasks, without the store, so the state has
        // to be saved separately.
        save_state(shared.store);
    }
    return refreshed(app, shared);
}

// The task's reference and link, copied under the lock.
struct SourceToOpen {
    // May hold JSON that is not an object, so its readers test the type before looking for
    // members.
    std::optional<OpenRef> open_ref;
    std::optional<std::string> url;
};

std::optional<SourceToOpen> source_to_open(shell::App const& app, std::string_view id)
{
    // The lock lasts only for this function. Copies are returned because the task may change or
    // vanish while the mail program or the browser is being opened.
    auto shared = shared_state(app).lock();
    auto const index = task_index(shared->store.tasks, id);
    // A task in the trash counts as gone, although its row may still be in the list.
    if (!index || shared->store.tasks[*index].deleted_at)
        return std::nullopt;
    auto const& task = shared->store.tasks[*index];
    return SourceToOpen { task.open_ref, task.url };
}

// Maps the error words known here to texts for the user. An answer of another shape, or with
// another word, gets the general text.
std::string mail_open_failure(json const& answer)
{
    auto const error = answer.is_object() && answer.contains("error") && answer["error"].is_string()
        ? answer["error"].get<std::string>()
        : std::string();
    if (error == "mail-not-found")
        return "Your mail program could not find that mail any more";
    if (error == "outlook-not-running")
        return "Open your mail program first";
    return "Your mail program could not open that mail";
}

ChannelAnswer open_mail(shell::App const& app, OpenRef const& open_ref)
{
    auto const args = mail_open_arguments(open_ref);
    // The list begins with "-Open" in every case, so a single entry means that neither an entry id
    // nor a message id was usable, and the mail opener is not started.
    if (args.size() == 1)
        return outcome_json(std::unexpected(nothing_to_open_text));
    auto const answer = run_mail_opener(app, args);
    if (!answer)
        return outcome_json(std::unexpected(answer.error()));
    // Only a JSON true counts as success; a missing `ok`, the number 1 or the text "true" leads to
    // the failure text.
    if (answer->is_object() && answer->contains("ok") && (*answer)["ok"] == true)
        return outcome_json({});
    return outcome_json(std::unexpected(mail_open_failure(*answer)));
}

ChannelAnswer open_source(shell::App const& app, json const& arg)
{
    auto const found = source_to_open(app, json_to_string(arg));
    if (!found)
        return outcome_json(std::unexpected(gone_text));
    auto const& open_ref = found->open_ref;
    // A missing `kind` reads as null and does not match. A mail reference is settled here: if it
    // fails to open, the task's link is not tried instead.
    if (open_ref && open_ref->is_object() && open_ref->value("kind", json()) == "outlook")
        return open_mail(app, *open_ref);
    std::optional<std::string> link = found->url;
    // The reference's permalink takes precedence over the task's own link. The choice is made
    // before the check, so a permalink that is not an https URL gives "Nothing to open" even when
    // the task's link would pass.
    if (open_ref && open_ref->is_object() && open_ref->contains("permalink")
        && (*open_ref)["permalink"].is_string())
        link = (*open_ref)["permalink"].get<std::string>();
    // Only a link that parses as https reaches `open_link`, which receives the parsed URL and not
    // the stored text.
    auto const parsed = link ? parse_https_url(*link) : std::nullopt;
    if (!parsed)
        return outcome_json(std::unexpected(nothing_to_open_text));
    return outcome_json(app.open_link(*parsed));
}

} // namespace

// The handlers under `held` run inside the lock from start to end. Opening a source is registered
// as `unlocked` because it waits for another program, and `source_to_open` takes the lock briefly
// by itself.
void register_task_channels(shell::App const& app)
{
    held(app, "task:add", add);
    held(app, "task:move", move);
    held(app, "task:toggle", toggle);
    held(app, "task:remove", remove);
    held(app, "task:restore", restore);
    held(app, "task:reopen", reopen);
    // `edit_task` refreshes the mood on its successful paths, so only its error has to be passed
    // on here.
    held(app, "task:edit", [](shell::App const& app, Shared& shared, json const& arg) -> ChannelAnswer {
        auto const edited = edit_task(app, shared, arg);
        if (!edited)
            return std::unexpected(edited.error());
        return nullptr;
    });
    held(app, "task:remind", remind);
    held(app, "task:group", group);
    held(app, "task:nest", nest);
    held(app, "task:rename", rename);
    held(app, "hint:answer", answer_hint);
    unlocked(app, "task:openSource", open_source);
}

} // namespace zelvo
