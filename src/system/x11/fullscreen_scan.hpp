#pragma once

// The full-screen helper's view of the X display: the monitors, the windows
// shown on them, and the events after which that may have changed.

#include "system/x11/screen_cover.hpp"

#include <chrono>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zelvo::x11 {

class DisplayWatch {
public:
    // Connects to the display of $DISPLAY. Windows of process `ignored` (by
    // _NET_WM_PID: the program's own bird and panel) never count.
    [[nodiscard]] static std::expected<DisplayWatch, std::string> open(pid_t ignored);
    DisplayWatch(DisplayWatch&&) noexcept;
    DisplayWatch& operator=(DisplayWatch&&) noexcept;
    ~DisplayWatch();

    // The descriptor to wait on for the display's events.
    int connection_fd() const;
    // Takes every event that has arrived; true when one of them may change
    // the line.
    bool take_events();
    // The monitors (RandR's, else the whole screen) and the windows shown now,
    // and the line they make. Starts listening to each window it finds.
    std::string current_line();

    std::vector<ScreenRect> monitors() const;
    std::vector<ShownWindow> shown_windows();

private:
    struct State;
    explicit DisplayWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The whole helper: prints the line at once and again whenever it changes,
// each flushed, and waits for the display's events in between, waking for
// nothing else. Returns 0 once process `watched` has ended (it is looked at
// every `fallback_check` only where the kernel cannot tell of its end), 1 when
// the output is closed or the display cannot be reached.
int watch_fullscreen(pid_t watched, std::chrono::milliseconds fallback_check, std::FILE* out);

} // namespace zelvo::x11
