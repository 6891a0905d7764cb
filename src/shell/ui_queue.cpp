/*
 * Carries work to the UI thread through one queue guarded by a mutex: post() adds a task and calls
 * the wake function, drain() runs tasks in posting order, and close() empties the queue for good.
 */
#include "shell/ui_queue.hpp"

#include "os/log.hpp"

namespace zelvo::shell {

void UiQueue::set_wake(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}

void UiQueue::bind_thread(std::thread::id id)
{
    std::lock_guard lock(m_mutex);
    m_thread = id;
}

bool UiQueue::on_ui_thread() const
{
    std::lock_guard lock(m_mutex);
    return m_thread == std::this_thread::get_id();
}

bool UiQueue::post(UiTask task)
{
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_tasks.push_back(std::move(task));
        wake = m_wake;
    }
    // Called on a copy and outside the lock, so the wake function may itself use the queue without
    // locking the mutex twice.
    if (wake)
        wake();
    return true;
}

void UiQueue::drain()
{
    for (;;) {
        UiTask task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        try {
            // Runs unlocked, so a task can post more; catching everything keeps one failure from
            // stopping the tasks behind it.
            task();
        } catch (std::exception const& error) {
            report_failure(error.what());
        } catch (...) {
            report_failure("unknown exception");
        }
    }
}

void UiQueue::close()
{
    std::deque<UiTask> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_tasks);
    }
    // Destroyed outside the lock: a dropped question's asker wakes with an error.
}

void UiQueue::report_failure(char const* what)
{
    diagnostic("Zelvo: a task on the window thread failed: {}", what);
}

} // namespace zelvo::shell
