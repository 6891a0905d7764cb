/*
 * Keeps, for each thread, a count of its small locks and a flag for the Shared lock, and reports a
 * wait begun under the latter.
 */
#include "os/lock_rules.hpp"

#include "os/log.hpp"

#include <cstdlib>
#include <fmt/core.h>

#ifndef ZELVO_LOCK_CHECKS
#define ZELVO_LOCK_CHECKS 1
#endif

namespace zelvo {

namespace {

thread_local int held_here = 0;
thread_local bool shared_held_here = false;

} // namespace

void lock_rule_broken(std::string_view rule)
{
    // Written before the abort, so the reason is not lost; with the checks off the caller simply
    // goes on.
    diagnostic("Zelvo: lock rule broken: {}", rule);
    if (ZELVO_LOCK_CHECKS)
        std::abort();
}

int small_locks_held()
{
    return held_here;
}

void mark_shared_lock_held(bool held)
{
    shared_held_here = held;
}

bool shared_lock_held()
{
    return shared_held_here;
}

void check_may_wait(std::string_view what)
{
    if (shared_held_here)
        lock_rule_broken(fmt::format("{} while holding the Shared lock; release it first", what));
}

void SmallMutex::lock()
{
    m_mutex.lock();
    // Counted only once the mutex is held, and on the calling thread, so the same thread must
    // unlock it.
    ++held_here;
}

bool SmallMutex::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    ++held_here;
    return true;
}

void SmallMutex::unlock()
{
    --held_here;
    m_mutex.unlock();
}

} // namespace zelvo
