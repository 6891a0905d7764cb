#include "startup/run_events.hpp"

#include "app/shared.hpp"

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

void save_shared(shell::App const& app)
{
    auto* cell = app.try_state<SharedCell>();
    if (!cell)
        return;
    auto shared = cell->try_lock();
    if (!shared)
        return;
    save_state((*shared)->store);
}

} // namespace zelvo
