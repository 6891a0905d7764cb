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
    // stops with "failed to spawn thread". After stop_all nothing starts.
    void start(ServiceBody body);
    // Asks every thread to stop and waits for each.
    void stop_all();

private:
    std::mutex m_mutex;
    std::vector<std::jthread> m_threads;
    bool m_stopped { false };
};

// Registers the application's owner of its service threads and has the
// application stop and join them first when it is torn down. Once, by the
// setup step, before any feature installs itself.
void install_service_threads(shell::App const& app);

// Starts `body` on a service thread of the application.
void start_service_thread(shell::App const& app, ServiceBody body);

// Waits `pause`, or less when a stop is asked; false when the thread is to stop.
[[nodiscard]] bool pause_unless_stopped(std::stop_token const& stop, std::chrono::milliseconds pause);

// Service threads started in this process and not yet ended, for tests that check
// none outlives its application.
std::size_t running_service_threads();

} // namespace zelvo
