/*
 * Runs blocking jobs on detached threads that share one State. spawn queues a job and wakes an
 * idle thread or, below the limit, starts another; work takes jobs in order, waits up to
 * idle_limit when none is left, then ends. The mutex guards the queue, the counts and the flags,
 * and shutdown waits for the thread count to reach 0.
 */
#include "shell/pool.hpp"

#include "os/log.hpp"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zelvo::shell {

struct BlockingPool::State {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::deque<Job> jobs;
    std::size_t threads { 0 };
    std::size_t idle { 0 };
    std::size_t max_threads { 1 };
    std::chrono::milliseconds idle_limit { 0 };
    bool stopping { false };
    bool closed { false };
};

namespace {

void run_job(Job& job)
{
    try {
        job();
    } catch (std::exception const& error) {
        diagnostic("Zelvo: a background job failed: {}", error.what());
    } catch (...) {
        diagnostic("Zelvo: a background job failed: unknown exception");
    }
}

// Each thread holds its own shared_ptr, since it still has to unlock the mutex after shutdown is
// woken, when the pool itself may be gone.
void work(std::shared_ptr<BlockingPool::State> state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (!state->jobs.empty()) {
            Job job = std::move(state->jobs.front());
            state->jobs.pop_front();
            // Jobs run unlocked, so they can run side by side and call spawn themselves.
            lock.unlock();
            run_job(job);
            job = nullptr; // its captures go before the lock is taken again
            lock.lock();
            continue;
        }
        if (state->stopping)
            break;
        ++state->idle;
        // The result is the predicate's, so a job queued just as the time runs out is still taken;
        // false means neither work nor stopping.
        bool woken = state->work.wait_for(
            lock, state->idle_limit, [&] { return !state->jobs.empty() || state->stopping; });
        --state->idle;
        if (!woken)
            break;
    }
    --state->threads;
    state->done.notify_all();
}

} // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_limit)
    : m_state(std::make_shared<State>())
{
    // With a limit of 0 no thread would ever start and jobs would stay queued.
    m_state->max_threads = max_threads == 0 ? 1 : max_threads;
    m_state->idle_limit = idle_limit;
}

BlockingPool::~BlockingPool()
{
    shutdown();
}

void BlockingPool::shutdown()
{
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    m_state->work.notify_all();
    m_state->done.wait(lock, [&] { return m_state->threads == 0; });
    m_state->closed = true;
}

void BlockingPool::spawn(Job job)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->closed) {
        lock.unlock();
        return; // `job` goes here, its captures with it
    }
    // The size tested below includes this job. With one idle thread, a first job wakes it; a
    // second, queued before it has woken, makes 2 > 1 and calls for a new thread.
    m_state->jobs.push_back(std::move(job));
    // Every queued job needs a thread of its own: an idle one, or a new one.
    if (m_state->jobs.size() <= m_state->idle) {
        m_state->work.notify_one();
        return;
    }
    if (m_state->threads >= m_state->max_threads)
        return; // runs when a thread comes free
    try {
        std::thread(work, m_state).detach();
        // The new thread first needs the mutex held here, so it is counted before it can count
        // itself out.
        ++m_state->threads;
    } catch (std::system_error const& error) {
        if (m_state->threads > 0)
            return; // a running thread takes it later
        lock.unlock();
        diagnostic("Zelvo: failed to spawn thread: {}", error.what());
        std::abort();
    }
}

std::size_t BlockingPool::thread_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->threads;
}

} // namespace zelvo::shell
