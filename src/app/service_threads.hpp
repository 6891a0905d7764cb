#pragma once

// Threads that run for the life of the application. The application owns
// them: each gets a stop token, and all are stopped and joined before the
// application's core goes away, so none wakes up after its state is gone.

#include "shell/app.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace zelvo {

using ServiceBody = std::function<void(std::stop_token stop)>;

class ServiceThreads {
public:
    ServiceThreads() = default;
    ServiceThreads(ServiceThreads const&) = delete;
    ServiceThreads& operator=(ServiceThreads const&) = delete;
    ~ServiceThreads() { stop_all(); }

    // An exception that escapes `body` is reported as one "Zelvo: " line and
    // ends only that thread. When the system refuses the thread the process
    // stops with "failed to spawn thread". While held, a body waits for
    // release; after stop_all nothing starts.
    void start(ServiceBody body);
    // Starts the bodies held so far in the order they came, and later ones at once.
    void release();
    // Asks every thread to stop and waits for each.
    void stop_all();

private:
    void spawn(ServiceBody body);

    std::mutex m_mutex;
    std::vector<std::jthread> m_threads;
    std::vector<ServiceBody> m_held;
    bool m_holding { true };
    bool m_stopped { false };
};

// Registers the application's owner of its service threads and has the
// application stop and join them first when it is torn down. Once, by the
// setup step, before any feature installs itself.
void install_service_threads(shell::App const& app);

// Has `body` run on a service thread of the application once the setup step
// releases the threads: nothing may tick before every feature's windows and
// state are in place. They start in the order the installs asked for them.
void start_service_thread(shell::App const& app, ServiceBody body);

// Starts the service threads the features installed. Once, by the setup
// step, after every feature installed itself.
void release_service_threads(shell::App const& app);

// Waits `pause`, or less when a stop is asked; false when the thread is to stop.
[[nodiscard]] bool pause_unless_stopped(std::stop_token const& stop, std::chrono::milliseconds pause);

// Service threads started in this process and not yet ended, for tests that check
// none outlives its application.
std::size_t running_service_threads();

} // namespace zelvo
