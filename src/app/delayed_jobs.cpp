/*
 * Holds queued jobs in a map ordered by due time; one service thread waits on the clock for the
 * earliest and hands the due ones to the blocking pool. run_after turns a delay into a due time
 * and adds the job, and each add raises a version counter that the wait also watches.
 * install_delayed_jobs has to come first, because run_after looks the queue up in the
 * application's state.
 */
#include "app/delayed_jobs.hpp"

#include "app/service_threads.hpp"
#include "os/clock.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zelvo {

namespace {

class DelayedJobs {
public:
    void add(int64_t due, AppJob job)
    {
        {
            std::lock_guard lock(m_mutex);
            // emplace would drop a job whose key is already present; the arrival number keeps two
            // jobs with one due time apart.
            m_jobs.emplace(std::pair { due, m_next++ }, std::move(job));
        }
        m_version.fetch_add(1);
        wake_clock_waiters(); // after the lock: a waiter's check reads only m_version
    }

    void run(shell::App const& app, std::stop_token const& stop)
    {
        for (;;) {
            // With an empty queue this stays at the maximum, so there is no due time to wake for.
            int64_t due = std::numeric_limits<int64_t>::max();
            {
                std::lock_guard lock(m_mutex);
                if (!m_jobs.empty())
                    due = m_jobs.begin()->first.first;
            }
            uint64_t const seen = m_version.load();
            if (!wait_on_clock(stop, due, [&] { return m_version.load() != seen; }))
                return;
            std::vector<AppJob> ready;
            {
                std::lock_guard lock(m_mutex);
                int64_t const now = now_ms();
                // The map is sorted, so the first job still in the future ends the loop; after an
                // early wake that can be at once, leaving nothing to spawn.
                while (!m_jobs.empty() && m_jobs.begin()->first.first <= now) {
                    ready.push_back(std::move(m_jobs.begin()->second));
                    m_jobs.erase(m_jobs.begin());
                }
            }
            for (auto& job : ready)
                spawn_on_blocking_pool(app, std::move(job));
        }
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<int64_t, uint64_t>, AppJob> m_jobs; // by due time, then by arrival
    uint64_t m_next { 0 };
    std::atomic<uint64_t> m_version { 0 };
};

} // namespace

void install_delayed_jobs(shell::App const& app)
{
    auto jobs = std::make_shared<DelayedJobs>();
    // A second install stops here, so the queue never gets a second thread.
    if (!app.manage(jobs))
        return;
    start_service_thread(app, [app, jobs](std::stop_token stop) { jobs->run(app, stop); });
}

void run_after(shell::App const& app, int64_t delay_ms, AppJob job)
{
    int64_t const now = now_ms();
    // Comparing against the room left avoids signed overflow in the sum. At now = 1000, a delay of
    // 500 gives 1500 and a delay of -50 gives 1000.
    int64_t const due = delay_ms > std::numeric_limits<int64_t>::max() - now
        ? std::numeric_limits<int64_t>::max()
        : now + std::max<int64_t>(delay_ms, 0);
    app.state<DelayedJobs>().add(due, std::move(job));
}

} // namespace zelvo
