/*
 * Carries out a chosen menu item by its id, holding the `Shared` lock for the work; an unknown id
 * does nothing.
 */
#include "avatar/menu_job.hpp"

#include "app/shared.hpp"
#include "panel/panel_window.hpp"

namespace zelvo {

void menu_job(shell::App const& app, std::string const& item_id)
{
    if (item_id == "open") {
        auto shared = shared_state(app).lock();
        show_panel(app, *shared);
        return;
    }
    if (item_id == "quit") {
        auto shared = shared_state(app).lock();
        // Saved before the exit is asked for, while the lock keeps other holders from changing the
        // store.
        save_state(shared->store);
        app.exit(0);
    }
}

} // namespace zelvo
