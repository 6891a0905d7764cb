#include "hub/hub_threads.hpp"

#include "app/service_threads.hpp"

#include <chrono>

namespace zelvo {

void sync_loop(shell::App, std::stop_token stop)
{
    while (pause_unless_stopped(stop, std::chrono::seconds(120))) { }
}

void outbox_loop(shell::App, std::stop_token stop)
{
    while (pause_unless_stopped(stop, std::chrono::seconds(60))) { }
}

} // namespace zelvo
