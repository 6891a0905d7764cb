/*
 * Finds features' parts by type and guards the one `Shared` value with a mutex that knows its
 * holder. Both ways of locking record the owner after taking the mutex and return a `SharedLock`,
 * whose destructor releases it at the end of its scope. A thread can compare the owner with itself
 * without the mutex, because its own id stands there only while it holds the lock.
 */
#include "app/shared.hpp"

#include "os/lock_rules.hpp"
#include "os/log.hpp"

#include <cstdlib>

namespace zelvo {

void* Shared::find_part(std::type_info const& type) const
{
    auto found = m_parts.find(std::type_index(type));
    return found == m_parts.end() ? nullptr : found->second.get();
}

void* Shared::part_or_stop(std::type_info const& type) const
{
    if (void* found = find_part(type))
        return found;
    diagnostic("Zelvo: a feature's part of the shared state was asked before it was added: {}", type.name());
    std::abort();
}

SharedLock::~SharedLock()
{
    // A moved-from lock has a null cell, so one acquisition is released once.
    if (m_cell)
        m_cell->unlock();
}

Shared& SharedLock::operator*() const
{
    return m_cell->m_value;
}

Shared* SharedLock::operator->() const
{
    return &m_cell->m_value;
}

SharedLock SharedCell::lock()
{
    // This must come before the mutex call: locking a std::mutex again on its owning thread is
    // undefined.
    if (held_by_this_thread()) {
        diagnostic("Zelvo: the shared state was locked twice by one thread");
        std::abort();
    }
    if (m_ui_forbidden.load() && m_is_ui_thread())
        lock_rule_broken("the UI thread waited for the Shared lock; queue a job instead");
    if (small_locks_held() > 0)
        lock_rule_broken("the Shared lock was asked for while holding a small lock");
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    mark_shared_lock_held(true);
    return SharedLock(this);
}

std::optional<SharedLock> SharedCell::try_lock()
{
    if (held_by_this_thread() || !m_mutex.try_lock())
        return std::nullopt;
    m_owner.store(std::this_thread::get_id());
    mark_shared_lock_held(true);
    return SharedLock(this);
}

void SharedCell::forbid_waiting_on(std::function<bool()> is_ui_thread)
{
    // Stored before the flag, so a thread that sees the flag set finds the function in place.
    m_is_ui_thread = std::move(is_ui_thread);
    m_ui_forbidden.store(true);
}

void SharedCell::unlock()
{
    if (!held_by_this_thread())
        lock_rule_broken("the Shared lock was released by a thread that does not hold it");
    mark_shared_lock_held(false);
    // Cleared while the mutex is still held; later, it could wipe out the next holder's id.
    m_owner.store(std::thread::id());
    m_mutex.unlock();
}

SharedCell& shared_state(shell::App const& app)
{
    return app.state<SharedCell>();
}

} // namespace zelvo
