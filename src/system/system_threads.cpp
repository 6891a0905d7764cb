#include "system/system_threads.hpp"

#include "os/packaging.hpp"
#include "startup/threads.hpp"

#include <chrono>
#include <thread>

namespace zelvo {

void fullscreen_watch(std::filesystem::path, shell::App) { }

void startup_task_get(shell::App) { }

void start_updater_thread(shell::App const&)
{
    if (is_packaged_install())
        return;
    spawn_thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(120));
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    });
}

void reminder_loop(shell::App)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(60));
}

} // namespace zelvo
