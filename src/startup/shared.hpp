#pragma once

// The application's one shared state: the store and the run-time state of the
// panel, the bird, the bubble and the reminders, behind one mutex. Every
// command, job and thread takes the lock for each step of its work and lets
// it go before it sleeps, waits for a child or goes to the network.

#include "avatar/avatar_drag.hpp"
#include "shell/app.hpp"
#include "store/store.hpp"
#include "system/fullscreen_report.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo {

struct Shared {
    Store store;

    std::optional<int64_t> mic_busy_at;
    std::optional<AvatarDrag> avatar_drag;
    // `panel:command` payloads waiting until the panel page listens.
    std::vector<nlohmann::json> panel_commands;
    std::string bubble_title;
    uint64_t bubble_token { 0 };
    bool bubble_ready { false };
    bool bubble_waiting { false };
    std::optional<std::string> last_line;
    int64_t round_started_at { 0 };
    int64_t announced_at { 0 };
    nlohmann::json focus; // a Focus object, or null
    int64_t hidden_until { 0 };
    int64_t panel_hidden_at { 0 };
    uint64_t panel_token { 0 };
    uint64_t panel_geometry_token { 0 };
    uint64_t encourage_count { 0 };
    std::optional<std::pair<uint32_t, uint32_t>> panel_size_applied; // width, height
    FullscreenReport fullscreen;
    bool asleep { false };
    bool fetching { false };
    bool deliverables { false };
    bool all_done { false };
    bool covered { false };
    bool locked { false };
    bool click_through { true };
    bool panel_listening { false };
};

// The shared state around a loaded store: the mood seeds come from the store
// (all-done when no task is open, deliverables when a preview waits) and the
// reminder round starts now.
Shared build_shared(Store store, int64_t now);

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

    // Waits until the lock is free.
    SharedLock lock();
    // One try without waiting; none while any thread, the caller included, holds it.
    std::optional<SharedLock> try_lock();
    bool held_by_this_thread() const { return m_owner.load() == std::this_thread::get_id(); }

private:
    friend class SharedLock;
    void unlock();

    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner {};
    Shared m_value;
};

// The registered shared state; asking before the setup step registered it is
// a programming error and stops the process.
SharedCell& shared_state(shell::App const& app);

} // namespace zelvo
