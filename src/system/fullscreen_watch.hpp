#pragma once

// The full-screen watcher: runs the helper program `fullscreen-watch`, which
// prints a line (fullscreen_line.hpp) whenever it reports, turns its lines
// into the shared FullscreenReport and restarts it when it ends, waiting
// longer after each run that printed nothing, until it gives up.

#include "app/shared.hpp"
#include "bird/fullscreen_report.hpp"
#include "shell/app.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <sys/types.h>

namespace zelvo {

// What the watcher does with what it learns; tests give their own.
struct FullscreenWatchHooks {
    // A report that changes the last one. When a run ends, a report other than
    // "none" is followed by one of kind 0 (rectangle kept), so the bird comes back.
    std::function<void(FullscreenReport const&)> report;
    // The wait before a restart; false when the watcher is to stop instead.
    std::function<bool(std::chrono::milliseconds)> pause;
};

// Runs `helper` with `watched` (the process whose end ends the helper) and
// "1500" until the helper file is missing at a start, seven runs in a row
// print nothing (or cannot start), or `stop` is asked. Output that is not
// UTF-8, or a line over the limit, ends a run as its end does; the helper is
// ended then too, whatever it was doing.
void run_fullscreen_watch(std::filesystem::path const& helper, pid_t watched,
    FullscreenWatchHooks const& hooks, std::stop_token const& stop);

// The bird's decision whether a full-screen window covers it, after a new
// report; under the shared lock.
using FullscreenCover = std::function<void(shell::App const&, Shared&)>;

// The thread: the reports go to the shared state, then to `cover`.
void fullscreen_watch(std::filesystem::path const& helper, shell::App const& app, FullscreenCover cover,
    std::stop_token const& stop);

} // namespace zelvo
