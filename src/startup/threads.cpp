/*
 * Runs background work on detached threads, where an escaping exception is logged instead of
 * ending the process.
 */
#include "startup/threads.hpp"

#include "os/log.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

namespace zelvo {

void spawn_thread(std::function<void()> body)
{
    try {
        std::thread([body = std::move(body)] {
            // An exception that left the thread's function would call std::terminate, so both
            // handlers are needed here, inside the lambda.
            try {
                body();
            } catch (std::exception const& error) {
                diagnostic("Zelvo: a background thread failed: {}", error.what());
            } catch (...) {
                diagnostic("Zelvo: a background thread failed: unknown exception");
            }
        }).detach();
    } catch (std::system_error const& error) {
        diagnostic("failed to spawn thread: {}", error.what());
        std::abort();
    }
}

} // namespace zelvo
