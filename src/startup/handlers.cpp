#include "startup/handlers.hpp"

#include "app/desktop_events.hpp"
#include "os/log.hpp"
#include "startup/setup.hpp"

namespace zelvo {

std::expected<void, std::string> setup_hook(shell::App const& app, SetupOptions const& options)
{
    if (auto set_up = setup_app(app, options); !set_up)
        return set_up;
    for (auto const& shortcut : registered_shortcuts(app))
        if (!app.register_shortcut(shortcut))
            diagnostic("Zelvo: {} is taken by another app; use the bird or the tray instead",
                shell::shortcut_text(shortcut));
    return {};
}

} // namespace zelvo
