/*
 * Reads the store and the shared mood flags to tell what the bird expresses and whether it is on
 * show, and keeps no state of its own.
 */
#include "app/mood.hpp"

#include "os/clock.hpp"

#include <algorithm>

namespace zelvo {

Mood mood_from(Store const& store)
{
    Mood mood;
    // Deleted tasks do not count as open, so a store that is empty or holds only deleted tasks is
    // all done.
    mood.all_done = std::ranges::none_of(
        store.tasks, [](Task const& task) { return !task.done && !task.deleted_at.has_value(); });
    mood.deliverables = store.deliverables_pending;
    return mood;
}

std::string_view mood_word(Mood const& mood)
{
    if (mood.asleep)
        return "asleep";
    if (mood.fetching)
        return "fetching";
    if (mood.deliverables)
        return "deliverables";
    if (mood.all_done)
        return "all-done";
    return "idle";
}

bool bird_shown(Shared const& shared)
{
    auto const& mood = shared.part<Mood>();
    return !mood.covered && !shared.store.settings.presentation && now_ms() >= mood.hidden_until;
}

} // namespace zelvo
