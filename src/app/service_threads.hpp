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
#include <utility>
#include <vector>

namespace zelvo {

using ServiceBody = std::function<void(std::stop_token stop)>;

// The order in which the start runs the service threads, whichever feature
// installs them: the features install in another order (the hub before the
// bird's window), and nothing may tick before the windows and state it reads
// are in place.
enum class ServiceSlot {
    hover_watch,
    fullscreen_watch,
    idle_watch,
    bird_loop,
    login_reader,
    hub_sync,
    hub_outbox,
    updater,
    reminders,
};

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
    void start(ServiceSlot slot, ServiceBody body);
    // Starts the bodies held so far in slot order, and later ones at once.
    void release();
    // Asks every thread to stop and waits for each.
    void stop_all();

private:
    void spawn(ServiceBody body);

    std::mutex m_mutex;
    std::vector<std::jthread> m_threads;
    std::vector<std::pair<ServiceSlot, ServiceBody>> m_held;
    bool m_holding { true };
    bool m_stopped { false };
};

// Registers the application's owner of its service threads and has the
// application stop and join them first when it is torn down. Once, by the
// setup step, before any feature installs itself.
void install_service_threads(shell::App const& app);

// Has `body` run on a service thread of the application, in its slot's turn
// once the setup step releases the threads.
void start_service_thread(shell::App const& app, ServiceSlot slot, ServiceBody body);

// Starts the service threads the features installed, in slot order. Once, by
// the setup step, after every feature installed itself.
void release_service_threads(shell::App const& app);

// Waits `pause`, or less when a stop is asked; false when the thread is to stop.
[[nodiscard]] bool pause_unless_stopped(std::stop_token const& stop, std::chrono::milliseconds pause);

// Service threads started in this process and not yet ended, for tests that check
// none outlives its application.
std::size_t running_service_threads();

} // namespace zelvo
