/*
 * Runs long-lived bodies on threads owned by the application, in three phases: held, released and
 * stopped. Bodies started early wait in a list until the release spawns them; later ones spawn at
 * once, and after the stop they are dropped. One mutex guards the phase flags and both lists, and
 * teardown asks the threads to stop and joins them.
 */
#include "app/service_threads.hpp"

#include "os/log.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace zelvo {

namespace {

std::atomic<std::size_t> running_bodies { 0 };

// Counted from the start, so that a thread not yet scheduled counts too.
void run_body(ServiceBody const& body, std::stop_token stop)
{
    try {
        body(std::move(stop));
    } catch (std::exception const& error) {
        diagnostic("Zelvo: a background thread failed: {}", error.what());
    } catch (...) {
        diagnostic("Zelvo: a background thread failed: unknown exception");
    }
    // Placed after the catch blocks, so a body that throws is counted as ended too.
    running_bodies.fetch_sub(1);
}

} // namespace

void ServiceThreads::start(ServiceBody body)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return;
    if (m_holding) {
        m_held.push_back(std::move(body));
        return;
    }
    spawn(std::move(body));
}

void ServiceThreads::release()
{
    std::lock_guard lock(m_mutex);
    if (m_stopped || !m_holding)
        return;
    m_holding = false;
    for (auto& held : m_held)
        spawn(std::move(held));
    m_held.clear();
}

// Under m_mutex.
void ServiceThreads::spawn(ServiceBody body)
{
    // Counted before the thread exists: a quick body could otherwise subtract first and wrap the
    // unsigned count below 0.
    running_bodies.fetch_add(1);
    try {
        m_threads.emplace_back(
            [body = std::move(body)](std::stop_token stop) { run_body(body, std::move(stop)); });
    } catch (std::system_error const& error) {
        diagnostic("failed to spawn thread: {}", error.what());
        std::abort();
    }
}

void ServiceThreads::stop_all()
{
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_held.clear();
        // The threads are taken out so that joining happens without the mutex. A body that calls
        // start while stopping can then get the lock, see m_stopped and return, where it would
        // otherwise block the join.
        threads = std::move(m_threads);
    }
    // All are asked before the first join, so they wind down side by side and not one after
    // another.
    for (auto& thread : threads)
        thread.request_stop();
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}

void install_service_threads(shell::App const& app)
{
    auto threads = std::make_shared<ServiceThreads>();
    if (!app.manage(threads))
        return;
    app.at_teardown([threads] { threads->stop_all(); });
}

void start_service_thread(shell::App const& app, ServiceBody body)
{
    app.state<ServiceThreads>().start(std::move(body));
}

void release_service_threads(shell::App const& app)
{
    app.state<ServiceThreads>().release();
}

bool pause_unless_stopped(std::stop_token const& stop, std::chrono::milliseconds pause)
{
    // Nothing else shares this mutex or notifies the condition; the stop token itself wakes the
    // wait.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    (void)woken.wait_for(lock, stop, pause, [] { return false; }); // only a stop or the time ends it
    return !stop.stop_requested();
}

std::size_t running_service_threads()
{
    return running_bodies.load();
}

} // namespace zelvo
