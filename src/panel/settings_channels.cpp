// The channels of the panel's own settings, the sources' switches and
// sign-ins, "Fetch now", a test reminder and the waiting update. The settings
// that belong to the bird or to start at login are those features' channels;
// switching a source, signing in and out, fetching and installing run without
// the `Shared` lock across their slow work.

#include "app/jobs.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/test_reminder.hpp"
#include "app/update_slot.hpp"
#include "app/window_refresh.hpp"
#include "hub/hub.hpp"
#include "hub/hub_threads.hpp"
#include "hub/sync_cycle.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "panel/action_outcome.hpp"
#include "panel/channel_args.hpp"
#include "panel/channel_families.hpp"
#include "panel/dispatcher.hpp"
#include "panel/panel_window.hpp"
#include "reader/reader_queue.hpp"
#include "store/numbers.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"

#include <array>
#include <cmath>
#include <fmt/core.h>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 3> motions { "gentle", "natural", "reduced" };
constexpr std::array<std::string_view, 3> panel_lists { "tasks", "reply", "weekly" };
// "deliverables" is not accepted here; a request naming it changes nothing.
constexpr std::array<std::string_view, 4> switchable_sources { "slack", "outlook", "jira", "mail" };

bool one_of(auto const& words, std::string_view word)
{
    return std::ranges::find(words, word) != words.end();
}

// The string "true" and the number 1 count as false. The type is tested first because `get<bool>`
// throws on anything but a boolean.
bool is_true(json const& arg)
{
    return arg.is_boolean() && arg.get<bool>();
}

ChannelAnswer reminders(shell::App const& app, Shared& shared, json const& arg)
{
    // The argument replaces the reminder settings as a whole; they are not merged with the stored
    // ones.
    shared.store.settings.reminders = read_reminder_settings(arg);
    save_state(shared.store);
    emit_panel_data(app, shared);
    return nullptr;
}

ChannelAnswer test_reminder(shell::App const& app, Shared& shared, json const&)
{
    // Both refusals travel inside the outcome, so the page gets a text to show rather than a
    // failed channel call.
    if (!bird_shown(shared) || shared.part<Mood>().locked)
        return outcome_json(std::unexpected(std::string("Zelvo is hidden right now")));
    auto picked = pick_test_reminder(app, shared, now_ms());
    if (!picked)
        return outcome_json(std::unexpected(std::string("Nothing in To do to remind you about")));
    queue_test_reminder(app, std::move(*picked));
    return outcome_json({});
}

ChannelAnswer motion(shell::App const& app, Shared& shared, json const& arg)
{
    auto const word = json_to_string(arg);
    // An unknown word leaves the stored setting alone and gets the same null answer as a change
    // that worked.
    if (!one_of(motions, word))
        return nullptr;
    shared.store.settings.motion = word;
    save_state(shared.store);
    // The setting is stored before the two pushes, since both are handed the same shared state.
    // The empty object means that this avatar update carries no extra members.
    push_avatar_update(app, shared, json::object());
    emit_panel_data(app, shared);
    return nullptr;
}

ChannelAnswer panel_list(shell::App const&, Shared& shared, json const& arg)
{
    auto const word = json_to_string(arg);
    if (!one_of(panel_lists, word))
        return nullptr;
    // Only the choice is stored: unlike a change of motion, this pushes nothing to the panel.
    shared.store.settings.group = word;
    save_state(shared.store);
    return nullptr;
}

ChannelAnswer maximized(shell::App const& app, Shared& shared, json const& arg)
{
    set_maximized(app, shared, is_true(arg));
    return nullptr;
}

// The Deliverables source has no switch of its own: it follows "outlook".
std::string switch_of(std::string id)
{
    return id == "deliverables" ? std::string("outlook") : id;
}

ChannelAnswer source_switch(shell::App const& app, json const& arg)
{
    auto const id = arg_text_or_empty(arg, "id");
    // A missing or non-boolean `on` means off, so a request with only the id "mail" switches mail
    // off.
    bool const on = arg.is_object() && arg.contains("on") && is_true(arg["on"]);
    // The id is checked before it is used to index the stored switches, so an unknown id cannot
    // reach the settings.
    if (!one_of(switchable_sources, id))
        return nullptr;
    {
        // The block ends the lock before the reader queue is cleared or the connectors are asked
        // whether they are ready.
        auto shared = shared_state(app).lock();
        shared->store.settings.sources[id] = on;
        save_state(shared->store);
        emit_panel_data(app, *shared);
    }
    if (!on) {
        // Mail waiting for the AI reader is not read once the user said no.
        if (id == "mail")
            clear_reader_queue(app);
        return nullptr;
    }
    // One ready connector behind the switch is enough, and the loop stops there. With both
    // "outlook" and "deliverables" ready, switching on "outlook" queues a single round. With none
    // ready, nothing is queued.
    for (auto const& source : hub_state(app).sources)
        if (switch_of(source->id()) == id && source->is_ready()) {
            queue_sync_round(app);
            break;
        }
    return nullptr;
}

ChannelAnswer sign_in(shell::App const& app, json const& arg)
{
    auto const id = json_to_string(arg);
    auto const source = find_connector(hub_state(app), id);
    if (!source || !source->can_sign_in())
        return outcome_json(std::unexpected(std::string("This source is not built yet")));
    // The panel refresh goes to the blocking pool because this thread continues straight into the
    // sign-in, which must not hold the `Shared` lock while it runs.
    spawn_on_blocking_pool(app, emit_panel_data_job);
    auto const signed_in = source->sign_in();
    bool switched_on = false;
    {
        // The switch is read after the sign-in has returned, so a change the user made in the
        // meantime counts.
        auto shared = shared_state(app).lock();
        switched_on = source_switched_on(shared->store.settings, id);
    }
    {
        auto shared = shared_state(app).lock();
        emit_panel_data(app, *shared);
    }
    // What counts is whether the source is ready now, not the result of this attempt, and a source
    // that is switched off gets no round even after a successful sign-in.
    if (switched_on && source->is_ready())
        queue_sync_round(app);
    if (!signed_in)
        diagnostic(fmt::format("Zelvo: {} sign-in failed: {}", source->label(), signed_in.error()));
    return outcome_json(signed_in);
}

ChannelAnswer sign_out(shell::App const& app, json const& arg)
{
    // The connector signs out before the lock is taken. The panel data is sent in either case,
    // also when the id matches no connector.
    if (auto source = find_connector(hub_state(app), json_to_string(arg)); source && source->can_sign_in())
        source->sign_out();
    auto shared = shared_state(app).lock();
    emit_panel_data(app, *shared);
    return nullptr;
}

// Takes no lock and answers null whether or not a connector was found; the result of the attempt
// itself is reported by `sign_in`.
ChannelAnswer cancel_sign_in(shell::App const& app, json const& arg)
{
    if (auto source = find_connector(hub_state(app), json_to_string(arg)))
        source->cancel_sign_in();
    return nullptr;
}

} // namespace

// Handlers registered with `held` are given the shared state and must not take its lock again.
// Those registered with `unlocked` get only the app, and lock for the short stretches where they
// need the state.
void register_settings_channels(shell::App const& app)
{
    held(app, "settings:reminders", reminders);
    held(app, "reminders:test", test_reminder);
    held(app, "settings:motion", motion);
    held(app, "settings:group", panel_list);
    held(app, "settings:maximized", maximized);
    unlocked(app, "settings:source", source_switch);
    unlocked(app, "connector:signIn", sign_in);
    unlocked(app, "connector:signOut", sign_out);
    unlocked(app, "connector:cancel", cancel_sign_in);
    unlocked(app, "sync:fetch", [](shell::App const& app, json const&) -> ChannelAnswer {
        fetch_now(app);
        return nullptr;
    });
    // The page is told how the installation went, whereas "sync:fetch" answers null whatever comes
    // of the fetch.
    unlocked(app, "update:install", [](shell::App const& app, json const&) -> ChannelAnswer {
        return outcome_json(install_pending_update(app));
    });
}

} // namespace zelvo
