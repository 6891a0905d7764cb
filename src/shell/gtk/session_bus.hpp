#pragma once

// The session bus, connected once in the background and kept for the life of
// the program. GLib keeps a bus connection only while someone holds it, and
// without a bus address in the environment each new connection starts a
// helper program (dbus-launch) and waits for it: GTK, WebKit, the tray and
// the key store would each pay for that on their own, on the UI thread,
// before the first window shows. Begun as soon as GTK has started, the one
// connection is ready, or being made, when they ask.

#include "os/glib_handles.hpp"

#include <gio/gio.h>
#include <memory>
#include <mutex>

namespace zelvo::shell::gtk {

class SessionBus {
public:
    // Starts connecting on a worker thread; returns at once.
    static SessionBus connect_in_background();

private:
    struct Held {
        std::mutex mutex;
        GObjectPtr<GDBusConnection> bus; // empty until connected, or without a bus
    };
    explicit SessionBus(std::shared_ptr<Held> held);

    std::shared_ptr<Held> m_held;
};

} // namespace zelvo::shell::gtk
