/*
 * Builds the initial shared state and implements its lock, pairing the mutex with the id of the
 * thread that holds it.
 */
#include "startup/shared.hpp"

#include "os/log.hpp"

#include <algorithm>
#include <cstdlib>

namespace zelvo {

Shared build_shared(Store store, int64_t now)
{
    Shared shared;
    // Deleted tasks do not count as open, and an empty list gives true. The store is moved away
    // last because these lines still read it.
    shared.all_done = std::ranges::none_of(
        store.tasks, [](Task const& task) { return !task.done && !task.deleted_at.has_value(); });
    shared.deliverables = store.deliverables_pending;
    shared.round_started_at = now;
    shared.store = std::move(store);
    return shared;
}

SharedLock::~SharedLock()
{
    // A moved-from lock holds null and releases nothing.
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
    if (held_by_this_thread()) {
        diagnostic("Zelvo: the shared state was locked twice by one thread");
        std::abort();
    }
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    return SharedLock(this);
}

std::optional<SharedLock> SharedCell::try_lock()
{
    if (held_by_this_thread() || !m_mutex.try_lock())
        return std::nullopt;
    m_owner.store(std::this_thread::get_id());
    return SharedLock(this);
}

void SharedCell::unlock()
{
    // Cleared while the mutex is still held; afterwards it could wipe out the next holder's id.
    m_owner.store(std::thread::id());
    m_mutex.unlock();
}

SharedCell& shared_state(shell::App const& app)
{
    return app.state<SharedCell>();
}

} // namespace zelvo
