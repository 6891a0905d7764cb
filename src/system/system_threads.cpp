/*
 * Paces a daily beat after a shorter first wait; a stop ends the thread from either.
 */
#include "system/system_threads.hpp"

#include "app/service_threads.hpp"

#include <chrono>

namespace zelvo {

void updater_loop(shell::App, std::stop_token stop)
{
    if (!pause_unless_stopped(stop, std::chrono::seconds(120)))
        return;
    while (pause_unless_stopped(stop, std::chrono::hours(24))) { }
}

} // namespace zelvo
