/*
 * Brings page calls, window and tray events, menu choices, shortcuts and second starts to the
 * application's handlers. The core's mutex is held only to check access, copy a listener or erase
 * a window, and is released before a handler runs, so a handler that needs it does not deadlock. A
 * report with no handler is dropped, but a page call that nobody takes is answered with an error.
 */
#include "os/log.hpp"
#include "shell/app_core.hpp"
#include "shell/backend.hpp"

namespace zelvo::shell {

void drain_ui(App app)
{
    app.core()->ui.drain();
}

void deliver_page_call(App app, PageCall call)
{
    AppCore* core = app.core();
    bool allowed = false;
    {
        // The check comes before the listen and unlisten commands, so they need access too.
        std::lock_guard lock(core->mutex);
        allowed = access_allowed(core->access, call.window, call.url, call.command);
    }
    if (!allowed) {
        call.reply.send(std::unexpected(std::string("Not allowed")));
        return;
    }
    if (call.command == listen_command) {
        // contains has to come before [], which would add a null event to the arguments.
        if (!call.args.is_object() || !call.args.contains("event") || !call.args["event"].is_string()) {
            call.reply.send(std::unexpected(std::string("event:listen needs an event name")));
            return;
        }
        call.reply.send(nlohmann::json(core->next_listener.fetch_add(1)));
        return;
    }
    if (call.command == unlisten_command) {
        call.reply.send(nlohmann::json());
        return;
    }
    bool taken = false;
    // Copied because the handler may move parts out of call, and the error text at the end still
    // needs the name.
    std::string command = call.command;
    try {
        taken = core->page_call && core->page_call(app, call);
    } catch (std::exception const& error) {
        diagnostic("Zelvo: a page command failed: {}", error.what());
        taken = true; // the reply, if still here, fails the call as unanswered
    } catch (...) {
        diagnostic("Zelvo: a page command failed: unknown exception");
        taken = true;
    }
    if (!taken)
        call.reply.send(std::unexpected("Unknown command " + command));
}

// Returns true only for a CloseRequested whose prevented flag is set once the listener has run; an
// unknown label gives false.
bool deliver_window_event(App app, std::string const& label, WindowEvent event)
{
    AppCore* core = app.core();
    WindowListener listener;
    {
        std::lock_guard lock(core->mutex);
        auto found = core->windows.find(label);
        if (found == core->windows.end())
            return false;
        // A copy, so the listener stays alive if its window is erased while it runs.
        listener = found->second;
    }
    if (listener)
        guard("a window listener", [&] { listener(event); });
    if (std::holds_alternative<Destroyed>(event)) {
        bool last = false;
        {
            std::lock_guard lock(core->mutex);
            // Only the call that really erases the last window asks to exit: with two windows, the
            // first Destroyed leaves one entry and the second leaves none. The listener ran
            // unlocked, so the entry may already be gone, and erase then returns 0.
            last = core->windows.erase(label) == 1 && core->windows.empty();
        }
        if (last)
            app.request_exit();
    }
    auto* close = std::get_if<CloseRequested>(&event);
    return close && close->prevented;
}

void deliver_tray_event(App app, std::string const& id, TrayEvent const& event)
{
    AppCore* core = app.core();
    TrayListener listener;
    {
        std::lock_guard lock(core->mutex);
        auto found = core->trays.find(id);
        if (found == core->trays.end())
            return;
        // Copied as a window's listener is: the tray may be removed while the handler runs.
        listener = found->second;
    }
    if (listener)
        guard("the tray handler", [&] { listener(event); });
}

void deliver_menu_event(App app, std::string const& item_id)
{
    if (auto const& handler = app.core()->menu)
        guard("the menu handler", [&] { handler(app, item_id); });
}

void deliver_shortcut(App app, Shortcut const& shortcut, ShortcutState state)
{
    if (auto const& handler = app.core()->shortcut)
        guard("the shortcut handler", [&] { handler(app, shortcut, state); });
}

void deliver_second_start(App app, std::vector<std::string> const& args, std::string const& working_dir)
{
    if (auto const& handler = app.core()->second_start)
        guard("the second-start handler", [&] { handler(app, args, working_dir); });
}

} // namespace zelvo::shell
