/*
 * Carries a weekly mail reading from the source into the store as a preview, and turns the user's
 * answer to it into tasks. An import checks for an open preview, fetches with no lock held, then
 * locks again to store what came back. Accepting matches the answer against the open preview,
 * drops carried tasks, closes the review, ingests the new items and last hangs sub-items under
 * them. Item and sub-item tasks are tied together by source ids built from the preview's id and
 * the item's index, so that order matters.
 */
#include "hub/deliverables_review.hpp"

#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/window_refresh.hpp"
#include "hub/hub.hpp"
#include "hub/ingest.hpp"
#include "os/clock.hpp"
#include "store/deliverables.hpp"
#include "store/editing.hpp"
#include "text/clean.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <unordered_set>
#include <utility>
#include <variant>

namespace zelvo {

namespace {

constexpr char const* delivery_source = "deliverables";

// Answers nothing when no preview is open or its id is not a string, so callers can compare ids
// without checking the shape first.
std::optional<std::string> preview_id(nlohmann::json const& preview)
{
    if (!preview.is_object())
        return std::nullopt;
    auto id = preview.find("id");
    if (id == preview.end() || !id->is_string())
        return std::nullopt;
    return id->get<std::string>();
}

std::vector<std::string> strings_of(nlohmann::json const& value)
{
    std::vector<std::string> texts;
    if (!value.is_array())
        return texts;
    for (auto const& element : value) {
        if (element.is_string())
            texts.push_back(element.get<std::string>());
    }
    return texts;
}

// The sub-item texts of item `index`, read as the review card lists them.
std::vector<std::string> sub_texts(nlohmann::json const& preview, std::size_t index)
{
    // A JSON pointer covers a missing "subs" and an index past its end in one test: item 2 looks
    // up "/subs/2".
    nlohmann::json::json_pointer const pointer("/subs/" + std::to_string(index));
    if (!preview.contains(pointer))
        return {};
    return strings_of(preview.at(pointer));
}

// Sets or clears the deliverables flag; the bird hears of it when its mood word changes.
void set_deliverables_mood(shell::App const& app, Shared& shared, bool on)
{
    auto& mood = shared.part<Mood>();
    // Copied before the flag changes, because the word is worked out from the mood and has to be
    // compared with the one after it.
    std::string const before(mood_word(mood));
    mood.deliverables = on;
    if (mood_word(mood) != before)
        push_avatar_update(app, shared);
}

// Sub-items under each accepted item's task; answers how many were added.
int add_sub_items(Store& store, nlohmann::json const& preview, std::string const& id,
    std::vector<std::size_t> const& accepted, int64_t now)
{
    int added = 0;
    for (auto index : accepted) {
        // Finds the task the ingest made for the item by its source id; with preview id "m1", item
        // 2 is "m1#2". An item that has no such task is skipped along with its sub-items.
        auto parent = find_source_task(store, delivery_source, fmt::format("{}#{}", id, index));
        if (!parent)
            continue;
        // A copy, so that it stays valid while add_task changes the task list it came from.
        auto parent_id = store.tasks[*parent].id;
        auto subs = sub_texts(preview, index);
        for (std::size_t j = 0; j < subs.size(); ++j) {
            NewTask request;
            request.title = subs[j];
            request.parent_id = parent_id;
            request.source = delivery_source;
            // The sub-item's position follows a dot: the first one under "m1#2" becomes "m1#2.0".
            request.source_id = fmt::format("{}#{}.{}", id, index, j);
            if (add_task(store, request, false, now))
                ++added;
        }
    }
    return added;
}

} // namespace

nlohmann::json deliverables_import_json(DeliverablesImport const& answer)
{
    return { { "ok", answer.ok }, { "message", answer.message } };
}

DeliverablesImport import_deliverables(shell::App const& app)
{
    {
        // The lock ends with this block. An open preview ends the import here, before any mail is
        // read.
        auto shared = shared_state(app).lock();
        if (shared->store.deliverables_preview.is_object())
            return { true, "New deliverables are waiting for you in Delivery" };
    }
    std::shared_ptr<Connector> reader;
    for (auto const& source : hub_state(app).sources) {
        if (source->id() == delivery_source) {
            reader = source;
            break;
        }
    }
    if (!reader)
        return { false, "The Deliverables reader is not available" };

    // Runs with no Shared lock held: the fetch may block for long, and a source's callbacks take
    // that lock for themselves.
    auto outcome = reader->fetch();
    if (!outcome)
        return { false, outcome.error().text };
    if (!outcome->deliverables) {
        auto const& note = outcome->note;
        // This tells a reviewed mail from other remarks by the note's wording, so the phrase must
        // stay in step with the text the reader writes.
        if (note && note->find("already reviewed") != std::string::npos)
            return { true, "Already up to date" };
        if (!note || note->empty())
            return { true, "No Deliverables email found" };
        return { true, *note };
    }

    // The state may have changed during the fetch, so store_deliverables_preview decides under
    // this second lock whether the reading is stored; if not, the answer is that all is up to
    // date.
    auto shared = shared_state(app).lock();
    auto& store = shared->store;
    auto const& reading = *outcome->deliverables;
    bool const stored = store_deliverables_preview(store, deliverables_reading_json(reading), now_ms());
    if (stored) {
        if (!store.deliverables_pending) {
            store.deliverables_pending = true;
            save_state(store);
        }
        set_deliverables_mood(app, *shared, true);
    }
    emit_panel_data(app, *shared);
    if (!stored)
        return { true, "Already up to date" };
    return { true, fmt::format("{} deliverables found: review them in Delivery", reading.items.size()) };
}

ReviewAnswer read_review_answer(nlohmann::json const& arg)
{
    ReviewAnswer answer;
    if (!arg.is_object())
        return answer;
    if (auto id = arg.find("id"); id != arg.end() && id->is_string())
        answer.id = id->get<std::string>();
    if (auto indexes = arg.find("indexes"); indexes != arg.end() && indexes->is_array()) {
        // Elements that do not fit are skipped one by one, without rejecting the rest: [0, 3, -1,
        // 2.5, "4"] reads as 0 and 3.
        for (auto const& index : *indexes) {
            // A whole number, signed or not as the reader kept it, never a fraction.
            if (index.is_number_unsigned())
                answer.indexes.push_back(index.get<uint64_t>());
            else if (index.is_number_integer() && index.get<int64_t>() >= 0)
                answer.indexes.push_back(static_cast<uint64_t>(index.get<int64_t>()));
        }
    }
    if (auto drop = arg.find("drop"); drop != arg.end())
        answer.drop = strings_of(*drop);
    return answer;
}

std::vector<std::size_t> delivery_tasks(std::vector<Task> const& tasks)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // Sub-items have a parent and are left out, so their titles never count as known
        // deliveries in accept_deliverables.
        if (tasks[i].group == "weekly" && !tasks[i].parent_id && !tasks[i].deleted_at)
            found.push_back(i);
    }
    return found;
}

void accept_deliverables(shell::App const& app, Shared& shared, ReviewAnswer const& answer)
{
    auto& store = shared.store;
    // A copy, because the review is closed on the store further down while the items and sub-items
    // are still read from here afterwards.
    auto const preview = store.deliverables_preview;
    auto id = preview_id(preview);
    // An answer given to an earlier preview must not act on a newer one, whose indexes name other
    // items.
    if (!id || id->empty() || *id != answer.id)
        return;
    int64_t const now = now_ms();

    auto items = strings_of(preview.contains("items") ? preview["items"] : nlohmann::json());
    std::vector<std::size_t> chosen;
    // Compared at full width before the cast, so a huge index is left out instead of wrapping.
    // With 3 items, an answer of 2, 0, 2, 7 keeps 2, 0, 2, and the sort and unique below make that
    // 0, 2.
    for (auto index : answer.indexes) {
        if (index < items.size())
            chosen.push_back(static_cast<std::size_t>(index));
    }
    std::ranges::sort(chosen);
    chosen.erase(std::ranges::unique(chosen).begin(), chosen.end());

    // Gathered before anything is dropped: a dropped task still counts as known.
    std::unordered_set<std::string> known;
    for (auto index : delivery_tasks(store.tasks))
        known.insert(comparable_text(store.tasks[index].title));

    // The ids come from the panel and may be out of date, so each is looked up again, and only an
    // open, top-level weekly task outside the trash is deleted.
    for (auto const& drop : answer.drop) {
        auto index = task_index(store.tasks, drop);
        if (!index)
            continue;
        auto const& task = store.tasks[*index];
        if (task.parent_id || task.group != "weekly" || task.done || task.deleted_at)
            continue;
        (void)delete_task(store, drop, now);
    }

    dismiss_deliverables(app, shared);

    // Items whose comparable text matches a delivery already listed make no second task, and their
    // sub-items are not added either.
    std::vector<std::size_t> accepted;
    for (auto index : chosen) {
        if (!known.contains(comparable_text(items[index])))
            accepted.push_back(index);
    }
    if (!accepted.empty()) {
        std::vector<SourceItem> fresh;
        for (auto index : accepted) {
            SourceItem item;
            item.title = items[index];
            item.group = "weekly";
            item.source = delivery_source;
            item.source_id = fmt::format("{}#{}", *id, index);
            fresh.push_back(std::move(item));
        }
        // Must come before add_sub_items, which looks up the tasks made here as parents.
        ingest_fetched_items(app, shared, std::move(fresh));
    }

    if (add_sub_items(store, preview, *id, accepted, now) > 0) {
        save_state(store);
        refresh_mood(app, shared);
    }
    emit_panel_data(app, shared);
}

void dismiss_deliverables(shell::App const& app, Shared& shared)
{
    // Picks the overload that takes a Store, so this is not a call to itself.
    dismiss_deliverables(shared.store);
    set_deliverables_mood(app, shared, false);
}

void register_deliverables_channels(shell::App const& app)
{
    register_held_channel(app, "panel", "deliverables:accept", read_review_answer,
        [](shell::App const& job_app, Shared& shared, ReviewAnswer const& answer) -> ChannelAnswer {
            accept_deliverables(job_app, shared, answer);
            return nullptr;
        });
    // Free rather than held, since import_deliverables takes the Shared lock itself and waits for
    // the mail in between.
    register_free_channel(
        app, "panel", "deliverables:import", [](nlohmann::json const&) { return std::monostate {}; },
        [](shell::App const& job_app, std::monostate) -> ChannelAnswer {
            return deliverables_import_json(import_deliverables(job_app));
        });
    register_held_channel(
        app, "panel", "deliverables:dismiss",
        [](nlohmann::json const& arg) { return arg.is_string() ? arg.get<std::string>() : std::string(); },
        [](shell::App const& job_app, Shared& shared, std::string const& id) -> ChannelAnswer {
            // A dismissal meant for an earlier preview leaves the open one alone, and the panel is
            // then not refreshed.
            auto open = preview_id(shared.store.deliverables_preview);
            if (open && *open == id) {
                dismiss_deliverables(job_app, shared);
                emit_panel_data(job_app, shared);
            }
            return nullptr;
        });
}

} // namespace zelvo
