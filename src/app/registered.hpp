#pragma once

// A value that a feature registers on the application for the features below
// it to reach: a call, or a set of calls, set when the feature installs and
// copied out at each use under the slot's own small lock, so that nothing is
// ever called with that lock held. `Tag` names the slot, so that two
// registries of one type stay apart; a slot comes into being at its first use.

#include "os/lock_rules.hpp"
#include "shell/app.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace zelvo {

template<typename Tag, typename Value> struct RegisteredSlot {
    SmallMutex mutex;
    Value value {};
};

template<typename Tag, typename Value> RegisteredSlot<Tag, Value>& registered_slot(shell::App const& app)
{
    using Slot = RegisteredSlot<Tag, Value>;
    if (auto* slot = app.try_state<Slot>())
        return *slot;
    (void)app.manage(std::make_shared<Slot>()); // a racing first call keeps one of the two
    return app.state<Slot>();
}

// Replaces the value; `change` (Value&) may instead edit it in place.
template<typename Tag, typename Value, typename Change>
void change_registered(shell::App const& app, Change&& change)
{
    auto& slot = registered_slot<Tag, Value>(app);
    std::lock_guard lock(slot.mutex);
    std::forward<Change>(change)(slot.value);
}

template<typename Tag, typename Value> void set_registered(shell::App const& app, Value value)
{
    change_registered<Tag, Value>(app, [&](Value& kept) { kept = std::move(value); });
}

// A copy of the value, empty while nothing is registered.
template<typename Tag, typename Value> Value registered(shell::App const& app)
{
    auto& slot = registered_slot<Tag, Value>(app);
    std::lock_guard lock(slot.mutex);
    return slot.value;
}

} // namespace zelvo
