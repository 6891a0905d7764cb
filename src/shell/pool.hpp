#pragma once

// The pool of threads for blocking work. It grows on demand: a job that waits
// (a sign-in waits up to 300 s) never holds up the jobs queued after it, and
// idle threads end after a while.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace zelvo::shell {

using Job = std::move_only_function<void()>;

class BlockingPool {
public:
    explicit BlockingPool(
        std::size_t max_threads = 512, std::chrono::milliseconds idle_limit = std::chrono::seconds(10));
    // Calls shutdown().
    ~BlockingPool();
    BlockingPool(BlockingPool const&) = delete;
    BlockingPool& operator=(BlockingPool const&) = delete;

    // Never waits. A job's exception is caught and reported as one "Zelvo: "
    // line. When no thread can be started at all the process stops.
    void spawn(Job job);

    std::size_t thread_count() const;

    // Lets every queued job run (and what those queue), then waits for every
    // thread to end. Later jobs are dropped unrun.
    void shutdown();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace zelvo::shell
