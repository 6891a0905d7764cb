/*
 * Connects to the session bus on a GLib worker thread and stores the connection in a state that
 * the returned object and the task share, so the object may go away while the connection is still
 * being made.
 */
#include "shell/gtk/session_bus.hpp"

namespace zelvo::shell::gtk {

SessionBus::SessionBus(std::shared_ptr<Held> held)
    : m_held(std::move(held))
{
}

SessionBus SessionBus::connect_in_background()
{
    auto held = std::make_shared<Held>();
    GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, nullptr, nullptr));
    g_task_set_task_data(task.get(), new std::shared_ptr<Held>(held),
        [](gpointer data) { delete static_cast<std::shared_ptr<Held>*>(data); });
    g_task_run_in_thread(task.get(), [](GTask*, gpointer, gpointer data, GCancellable*) {
        auto& held = *static_cast<std::shared_ptr<Held>*>(data);
        // A missing bus shows to whoever needs it, with their own words.
        GError* raw = nullptr;
        GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr ignored(raw);
        // Taken after the blocking connect, so the mutex is held just for the move.
        std::lock_guard lock(held->mutex);
        held->bus = std::move(bus);
    });
    return SessionBus(std::move(held));
}

} // namespace zelvo::shell::gtk
