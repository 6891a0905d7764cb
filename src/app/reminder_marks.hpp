#pragma once

// What the panel shows of the reminders, which sit above it: the task a
// reminder named last, when a microphone was last found in use, and the
// reminder pool. The reminders keep the two marks in this part of the shared
// state and register their pool here; until they do, the marks are empty and
// the pool lists nothing.

#include "shell/app.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

struct ReminderMarks {
    nlohmann::json focus; // {"id", "at", "kind"} of the task named last, or null
    std::optional<int64_t> mic_busy_at;
};

// The ids a reminder round would pick from at `now`; with `panel` set, the
// panel's fixed first five and the priority tasks.
using ReminderPool = std::function<std::vector<std::string>(Store const& store, int64_t now, bool panel)>;

// Once, by the reminders' install.
void register_reminder_pool(shell::App const& app, ReminderPool pool);

// The caller holds the `Shared` lock and passes its store.
std::vector<std::string> reminder_pool(shell::App const& app, Store const& store, int64_t now, bool panel);

} // namespace zelvo
