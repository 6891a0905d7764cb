#pragma once

// The application's one shared state: the store and each feature's run-time
// part (the panel's, the bird's, the reminders'), behind one mutex. Every
// command, job and thread takes the lock for each step of its work and lets
// it go before it sleeps, waits for a child or goes to the network. A feature
// defines its own part and adds it when it installs itself; this header knows
// no feature.

#include "shell/app.hpp"
#include "store/store.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace zelvo {

struct Shared {
    Store store;

    Shared() = default;
    explicit Shared(Store loaded)
        : store(std::move(loaded))
    {
    }
    Shared(Shared&&) = default;
    Shared& operator=(Shared&&) = default;
    Shared(Shared const&) = delete;
    Shared& operator=(Shared const&) = delete;

    // Adds a feature's part; false, and `value` dropped, when one of its type is there.
    template<typename Part> bool add_part(Part value)
    {
        return m_parts.try_emplace(std::type_index(typeid(Part)), std::make_shared<Part>(std::move(value)))
            .second;
    }
    template<typename Part> Part* try_part() { return static_cast<Part*>(find_part(typeid(Part))); }
    template<typename Part> Part const* try_part() const
    {
        return static_cast<Part const*>(find_part(typeid(Part)));
    }
    // A part its feature never added is a programming error: the process stops.
    template<typename Part> Part& part() { return *static_cast<Part*>(part_or_stop(typeid(Part))); }
    template<typename Part> Part const& part() const
    {
        return *static_cast<Part const*>(part_or_stop(typeid(Part)));
    }

private:
    void* find_part(std::type_info const& type) const;
    void* part_or_stop(std::type_info const& type) const;

    std::unordered_map<std::type_index, std::shared_ptr<void>> m_parts;
};

class SharedCell;

// Holds the lock of the shared state; lets it go when it ends.
class SharedLock {
public:
    SharedLock(SharedLock&& other) noexcept
        : m_cell(std::exchange(other.m_cell, nullptr))
    {
    }
    SharedLock& operator=(SharedLock&&) = delete;
    SharedLock(SharedLock const&) = delete;
    SharedLock& operator=(SharedLock const&) = delete;
    ~SharedLock();

    Shared& operator*() const;
    Shared* operator->() const;

private:
    friend class SharedCell;
    explicit SharedLock(SharedCell* cell)
        : m_cell(cell)
    {
    }
    SharedCell* m_cell;
};

// One mutex around `Shared`, registered once as application state. It is not
// re-entrant, and it knows its holder: a one-try lock by the holder itself
// fails instead of being undefined, and a waiting lock by the holder stops
// the process instead of hanging it.
class SharedCell {
public:
    explicit SharedCell(Shared value)
        : m_value(std::move(value))
    {
    }
    SharedCell(SharedCell const&) = delete;
    SharedCell& operator=(SharedCell const&) = delete;

    // Waits until the lock is free. Asked on the UI thread (once the setup
    // step has forbidden it) or while holding a small lock, it breaks the
    // lock rules (os/lock_rules.hpp).
    SharedLock lock();
    // One try without waiting; none while any thread, the caller included, holds it.
    std::optional<SharedLock> try_lock();
    bool held_by_this_thread() const { return m_owner.load() == std::this_thread::get_id(); }
    // From now on a thread for which `is_ui_thread` answers true may only try.
    void forbid_waiting_on(std::function<bool()> is_ui_thread);

private:
    friend class SharedLock;
    void unlock();

    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner {};
    std::function<bool()> m_is_ui_thread;
    std::atomic<bool> m_ui_forbidden { false };
    Shared m_value;
};

// The registered shared state; asking before the setup step registered it is
// a programming error and stops the process.
SharedCell& shared_state(shell::App const& app);

} // namespace zelvo
