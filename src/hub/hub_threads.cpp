#include "hub/hub_threads.hpp"

#include "startup/threads.hpp"

#include <chrono>
#include <thread>

namespace zelvo {

void start_hub_threads(shell::App const&)
{
    spawn_thread([] {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(120));
    });
    spawn_thread([] {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(60));
    });
}

} // namespace zelvo
