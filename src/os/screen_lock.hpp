#pragma once

namespace zelvo {

// Whether the screen is locked: logind's LockedHint for this session, else whether the
// desktop's org.freedesktop.ScreenSaver reports itself active. Whatever cannot be asked
// (no system or session bus, no session, no screen saver) counts as unlocked. Each question
// is a blocking D-Bus call of at most one second.
bool screen_locked();

} // namespace zelvo
