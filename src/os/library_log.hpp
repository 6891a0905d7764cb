#pragma once

// What the libraries we call (GTK, WebKit, keybinder, libsecret, the tray
// indicator, GLib itself) log through GLib. Standard error carries only our
// own "Zelvo: " lines, so their messages are dropped unless asked for.

namespace zelvo {

// Installs the process's GLib log writer; call it first thing in a program
// entry, before any library logs. With ZELVO_DEBUG_LOG=1 (or G_MESSAGES_DEBUG
// set) GLib prints them as it would by default, debug output as
// G_MESSAGES_DEBUG selects. A fatal error's message is always printed.
void route_library_logs();

} // namespace zelvo
