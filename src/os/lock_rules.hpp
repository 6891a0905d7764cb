#pragma once

// The lock order, checked as the program runs: the `Shared` lock first, then
// a feature's own small lock, never the reverse; the UI thread never waits
// for the `Shared` lock; nobody waits for the UI thread while holding a small
// lock (the UI thread may be about to queue work that needs it); nothing
// waits under the `Shared` lock: no child starts, no HTTP call goes out and no
// thread waits on the clock while its thread holds it. Deadlock
// freedom rests on these, so a checked build (the default, and every test
// build) stops the process on the first break; a build with
// -DZELVO_LOCK_CHECKS=OFF writes one "Zelvo: " line instead.

#include <mutex>
#include <string_view>

namespace zelvo {

void lock_rule_broken(std::string_view rule);

// Small locks held by the calling thread.
int small_locks_held();

// Whether the calling thread holds the `Shared` lock: the shared state marks
// it as it takes and releases the lock, this floor only reads it.
void mark_shared_lock_held(bool held);
bool shared_lock_held();

// Called before the calling thread waits for the world (`what`: a child
// started, an HTTP call, a wait on the clock), which it may not do under the
// `Shared` lock: decide under it, wait after releasing it.
void check_may_wait(std::string_view what);

// A feature's own short lock (run flags, a speech slot, a queue): a mutex
// that counts its holders per thread, so the rules above can be checked.
class SmallMutex {
public:
    void lock();
    bool try_lock();
    void unlock();

private:
    std::mutex m_mutex;
};

} // namespace zelvo
