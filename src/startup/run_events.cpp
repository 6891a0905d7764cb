/*
 * Answers the run loop's exit events and saves the shared store at the end, polling for its lock
 * until a deadline passes.
 */
#include "startup/run_events.hpp"

#include "app/shared.hpp"
#include "os/log.hpp"

#include <thread>

namespace zelvo {

void on_run_event(shell::App const& app, shell::RunEvent& event)
{
    if (std::holds_alternative<shell::Exit>(event)) {
        save_shared(app);
        return;
    }
    if (auto* request = std::get_if<shell::ExitRequested>(&event); request && !request->code)
        request->prevent();
}

void save_shared(shell::App const& app, std::chrono::milliseconds patience)
{
    auto* cell = app.try_state<SharedCell>();
    // If this thread holds the lock, polling is useless: it could be released only after this call
    // returns.
    if (!cell || cell->held_by_this_thread())
        return;
    auto const give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (auto shared = cell->try_lock()) {
            save_state((*shared)->store);
            return;
        }
        // Checked after the try, so even zero patience gives one attempt.
        if (std::chrono::steady_clock::now() >= give_up)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    diagnostic("Zelvo: the data could not be saved on the way out: {}", "another part of Zelvo kept it busy");
}

} // namespace zelvo
