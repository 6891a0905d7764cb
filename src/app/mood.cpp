#include "app/mood.hpp"

#include <algorithm>

namespace zelvo {

Mood mood_from(Store const& store)
{
    Mood mood;
    mood.all_done = std::ranges::none_of(
        store.tasks, [](Task const& task) { return !task.done && !task.deleted_at.has_value(); });
    mood.deliverables = store.deliverables_pending;
    return mood;
}

} // namespace zelvo
