#include "bird/bird_threads.hpp"

#include "app/service_threads.hpp"

#include <chrono>

namespace zelvo {

// The loops keep their beat; what each does on a beat comes with the bird.

void hover_watch(shell::App, std::stop_token stop)
{
    while (pause_unless_stopped(stop, std::chrono::milliseconds(100))) { }
}

void idle_watch(shell::App, std::stop_token stop)
{
    while (pause_unless_stopped(stop, std::chrono::seconds(20))) { }
}

void avatar_loop(shell::App, std::stop_token stop)
{
    while (pause_unless_stopped(stop, std::chrono::seconds(2))) { }
}

} // namespace zelvo
