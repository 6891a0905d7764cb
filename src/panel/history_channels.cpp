// The channels of the history and the trash, the profile and the weekly
// review, the rules and sender proposals, the notices and the filtered mail.
// All hold the `Shared` lock for the whole handler but opening a notice,
// which lets it go before the browser opens.

#include "app/page_channels.hpp"
#include "app/rule_words.hpp"
#include "app/window_refresh.hpp"
#include "hub/ingest.hpp"
#include "hub/item_json.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "panel/action_outcome.hpp"
#include "panel/channel_args.hpp"
#include "panel/channel_families.hpp"
#include "panel/dispatcher.hpp"
#include "panel/notice_link.hpp"
#include "panel/panel_state.hpp"
#include "panel/row_views.hpp"
#include "store/columns.hpp"
#include "store/expiry.hpp"
#include "store/history.hpp"
#include "store/notices.hpp"
#include "store/proposals.hpp"
#include "store/rules.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "store/weekly_review.hpp"
#include "text/clean.hpp"
#include "text/plain_text.hpp"

#include <fmt/core.h>
#include <limits>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr std::size_t rule_text_limit = 300;
constexpr std::size_t priority_text_limit = 200;
constexpr std::size_t filtered_id_limit = 300;

// A JSON integer within the signed 64-bit range; -1 for anything else.
int64_t whole_number_or_minus_one(json const& value)
{
    // Unsigned comes first because `is_number_integer` is true for unsigned values as well, and
    // reading 9223372036854775808 (2^63) as `int64_t` would not keep its value. Here it is over
    // the limit and gives -1.
    if (value.is_number_unsigned()) {
        auto const number = value.get<uint64_t>();
        return number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
            ? static_cast<int64_t>(number)
            : -1;
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    // Fractions, texts and null end here, and so does 3.0, which the JSON library holds as a
    // floating-point number.
    return -1;
}

// Only a JSON `true` counts. The number 1, the text "true", a missing member and an argument that
// is no object all read as false, so a malformed proposal answer is taken as a no.
bool member_is_true(json const& arg, char const* name)
{
    if (!arg.is_object())
        return false;
    auto member = arg.find(name);
    return member != arg.end() && member->is_boolean() && member->get<bool>();
}

// The shared ending of held handlers that change what the panel shows. It refreshes the panel's
// data while the lock is still held and answers null, because the new state does not travel in the
// answer.
ChannelAnswer panel_refreshed(shell::App const& app, Shared& shared)
{
    emit_panel_data(app, shared);
    return nullptr;
}

ChannelAnswer history_list(shell::App const&, Shared& shared, json const& arg)
{
    return history_rows_json(list_done_page(shared.store, parse_list_cursor(arg)));
}

ChannelAnswer trash_list(shell::App const&, Shared& shared, json const& arg)
{
    return trash_rows_json(list_trash_page(shared.store, parse_list_cursor(arg)));
}

// Merges a partial change into the stored profile. The current name and week start form the base,
// a member present in the argument replaces its counterpart, and `read_profile` turns the merged
// JSON back into a profile. An argument with only `name` therefore keeps the week start. `asked`
// becomes true on each call, even when the argument is no object.
ChannelAnswer profile_set(shell::App const& app, Shared& shared, json const& arg)
{
    auto& settings = shared.store.settings;
    auto const current = profile_to_json(settings.profile);
    json wanted { { "name", current["name"] }, { "weekStart", current["weekStart"] }, { "asked", true } };
    if (arg.is_object()) {
        if (auto name = arg.find("name"); name != arg.end())
            wanted["name"] = *name;
        if (auto week_start = arg.find("weekStart"); week_start != arg.end())
            wanted["weekStart"] = *week_start;
    }
    settings.profile = read_profile(wanted);
    save_state(shared.store);
    return panel_refreshed(app, shared);
}

ChannelAnswer profile_analytics(shell::App const&, Shared& shared, json const& arg)
{
    // The string test has to come first, since `get_ref` throws on a value of another type.
    // Whatever is not exactly "last" means the current week.
    auto const which = arg.is_string() && arg.get_ref<std::string const&>() == "last" ? ReviewWeek::Last
                                                                                      : ReviewWeek::This;
    return json(weekly_review(shared.store, shared.store.settings.profile.week_start, which, now_ms()));
}

ChannelAnswer notices_read(shell::App const& app, Shared& shared, json const&)
{
    mark_all_notices_read(shared.store.connection);
    return panel_refreshed(app, shared);
}

// The notice's link, marked clicked, and the domain it may open on; none
// when there is no such notice or it has no link.
struct NoticeToOpen {
    std::string link;
    std::string domain;
};

// Does the part of opening a notice that needs the lock: finds the link, marks the notice clicked
// and refreshes the panel. The lock ends with this function, so the result carries its own strings
// and the caller needs nothing from the shared state afterwards.
std::optional<NoticeToOpen> notice_to_open(shell::App const& app, std::string const& id)
{
    auto shared = shared_state(app).lock();
    auto& database = shared->store.connection;
    auto query = database.prepare("SELECT link FROM notices WHERE id = ?");
    if (!query || !query->bind(1, id))
        return std::nullopt;
    // The result has two layers: a step that failed and a step that found no row both mean that
    // there is no notice.
    auto const row = query->step();
    if (!row || !*row)
        return std::nullopt;
    auto link = read_text(*query, 0);
    if (!link)
        return std::nullopt;
    // Marking comes before the caller checks the link against the domain, so a notice whose link
    // is then refused has been marked as well.
    mark_notice(database, id, "clicked");
    emit_panel_data(app, *shared);
    return NoticeToOpen { std::move(*link), shared->part<PanelState>().notice_domain };
}

// Works in two stages: the locked lookup, then the domain check and the browser without the lock.
// An unknown id, a notice without a link and a link outside the domain give the same sentence, so
// the page cannot tell them apart. An argument that is no text is looked up as the empty id.
ChannelAnswer notice_open(shell::App const& app, json const& arg)
{
    std::string const nothing = "Nothing to open";
    auto const notice = notice_to_open(app, json_to_string(arg));
    if (!notice)
        return outcome_json(std::unexpected(nothing));
    auto const link = notice_link_to_open(notice->link, notice->domain);
    if (!link)
        return outcome_json(std::unexpected(nothing));
    return outcome_json(app.open_link(*link));
}

ChannelAnswer proposal_answer(shell::App const& app, Shared& shared, json const& arg)
{
    // A failure goes to the diagnostic log and not to the page, which gets the refreshed data in
    // either case.
    auto const answered
        = answer_proposal(shared.store.connection, arg_text_or_empty(arg, "key"), member_is_true(arg, "yes"));
    if (!answered)
        diagnostic(fmt::format("Zelvo: proposal: {}", answered.error()));
    return panel_refreshed(app, shared);
}

// Stores a rule written in the user's own words. The reader comes from `rule_readers` and may be
// unset; that case ends in the same hint as a text the reader makes nothing of. On success the
// answer also names the kind of rule that was understood.
ChannelAnswer rules_add(shell::App const& app, Shared& shared, json const& arg)
{
    auto const read = rule_readers(app).rule;
    // The text is cut to 300 characters before it is read, so the reader never gets a longer one.
    auto const parsed = read ? read(first_characters(json_to_string(arg), rule_text_limit)) : std::nullopt;
    if (!parsed)
        return outcome_json(std::unexpected(std::string("Write the rule in a few words")));
    auto const added = add_rule(shared.store.connection, parsed->kind, parsed->value, parsed->text);
    if (!added)
        return outcome_json(std::unexpected(added.error()));
    emit_panel_data(app, shared);
    return json { { "ok", true }, { "kind", parsed->kind } };
}

// Follows the path of `rules_add` with the other reader and the fixed kind "priority". The value
// and the label are kept apart: the value is stored as it was read, while a label of
// "@example.com" becomes the rule text "Top priority: @example.com".
ChannelAnswer priority_add(shell::App const& app, Shared& shared, json const& arg)
{
    auto const read = rule_readers(app).priority;
    auto const parsed
        = read ? read(first_characters(json_to_string(arg), priority_text_limit)) : std::nullopt;
    if (!parsed)
        return outcome_json(std::unexpected(std::string("Write an email address, @domain or a name")));
    auto const added = add_rule(
        shared.store.connection, "priority", parsed->value, fmt::format("Top priority: {}", parsed->label));
    if (!added)
        return outcome_json(std::unexpected(added.error()));
    emit_panel_data(app, shared);
    // `{}` makes an outcome without an error, which is written as {"ok": true}.
    return outcome_json({});
}

ChannelAnswer rules_pause(shell::App const& app, Shared& shared, json const& arg)
{
    // Stays -1 when the argument has no usable `id`; the call below is made with it all the same,
    // and the page gets no error.
    int64_t id = -1;
    if (arg.is_object())
        if (auto member = arg.find("id"); member != arg.end())
            id = whole_number_or_minus_one(*member);
    set_rule_paused(shared.store.connection, id, member_is_true(arg, "paused"));
    return panel_refreshed(app, shared);
}

// Takes the bare id as its argument, not an object. The rule goes first, so that the check for
// stale priorities sees the store without it. If that check dropped something, `refresh_mood`
// runs; otherwise renewing the panel's data is enough.
ChannelAnswer rules_delete(shell::App const& app, Shared& shared, json const& arg)
{
    delete_rule(shared.store.connection, whole_number_or_minus_one(arg));
    if (drop_stale_priorities(shared.store) > 0)
        refresh_mood(app, shared);
    else
        emit_panel_data(app, shared);
    return nullptr;
}

// The filtered mail's source id and subject; none when there is no such row.
std::optional<std::pair<std::string, std::string>> filtered_row(Database& database, std::string const& id)
{
    auto query = database.prepare("SELECT source_id, subject FROM filtered WHERE source_id = ?");
    if (!query || !query->bind(1, id))
        return std::nullopt;
    auto const row = query->step();
    if (!row || !*row)
        return std::nullopt;
    auto source_id = read_text(*query, 0);
    auto subject = read_text(*query, 1);
    if (!source_id || !subject)
        return std::nullopt;
    return std::pair { std::move(*source_id), std::move(*subject) };
}

// Brings a filtered mail back as a suggested item, all under one lock. The row is read before it
// is deleted, because the subject in it becomes the title of the new item. Then the ledger records
// the mail as restored, and the item goes through the ingest. An id without a row changes nothing
// and just refreshes the panel.
ChannelAnswer filtered_restore(shell::App const& app, Shared& shared, json const& arg)
{
    auto& database = shared.store.connection;
    auto const id = clean_line(json_to_string(arg), filtered_id_limit);
    if (auto row = filtered_row(database, id)) {
        auto const& [source_id, subject] = *row;
        if (auto drop = database.prepare("DELETE FROM filtered WHERE source_id = ?");
            drop && drop->bind(1, id))
            (void)drop->run();
        auto const ledger_id = clean_line(source_id, filtered_id_limit);
        // `OR REPLACE` overwrites a ledger row that clashes on a unique key, where a plain insert
        // would fail. The cleaned id fills both `source_id` and `task_source_id`.
        auto ledger = database.prepare("INSERT OR REPLACE INTO ledger (source, source_id, conversation, "
                                       "verdict, task_source_id, sender, at) "
                                       "VALUES ('mail', ?, NULL, 'restored', ?, '', ?)");
        if (ledger && ledger->bind_all(ledger_id, ledger_id, now_ms()))
            (void)ledger->run();
        ingest_fetched_items(
            app, shared, { source_item_from_json(new_item_json(subject, "suggested", "mail", source_id)) });
    }
    return panel_refreshed(app, shared);
}

} // namespace

// The handler's type picks the registrar: `notice_open` takes no `Shared&` and locks for itself,
// so it goes through `unlocked`. A handler that starts to wait for something slow has to change
// its signature and its line here together.
void register_history_channels(shell::App const& app)
{
    held(app, "history:list", history_list);
    held(app, "trash:list", trash_list);
    held(app, "profile:set", profile_set);
    held(app, "profile:analytics", profile_analytics);
    held(app, "notices:read", notices_read);
    unlocked(app, "notice:open", notice_open);
    held(app, "proposal:answer", proposal_answer);
    held(app, "rules:add", rules_add);
    held(app, "rules:pause", rules_pause);
    held(app, "rules:delete", rules_delete);
    held(app, "priority:add", priority_add);
    held(app, "filtered:restore", filtered_restore);
}

} // namespace zelvo
