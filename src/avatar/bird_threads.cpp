#include "avatar/bird_threads.hpp"

#include "startup/threads.hpp"

#include <chrono>
#include <thread>

namespace zelvo {

// The loops keep their beat; what each does on a beat comes with the bird.

void start_hover_watch(shell::App const&)
{
    spawn_thread([] {
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
}

void idle_watch(shell::App)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(20));
}

void start_avatar_loop(shell::App const&)
{
    spawn_thread([] {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(2));
    });
}

} // namespace zelvo
