/*
 * Keeps one registered reminder pool in an application slot and passes each query on to a copy of
 * it.
 */
#include "app/reminder_marks.hpp"

#include "app/registered.hpp"

namespace zelvo {

namespace {

struct ReminderPoolSlot;

} // namespace

void register_reminder_pool(shell::App const& app, ReminderPool pool)
{
    set_registered<ReminderPoolSlot>(app, std::move(pool));
}

std::vector<std::string> reminder_pool(shell::App const& app, Store const& store, int64_t now, bool panel)
{
    auto pool = registered<ReminderPoolSlot, ReminderPool>(app);
    // Calling an empty std::function would throw, so no pool means no ids.
    if (!pool)
        return {};
    return pool(store, now, panel);
}

} // namespace zelvo
