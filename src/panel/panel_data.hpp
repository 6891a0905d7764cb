#pragma once

// `PanelData`: the one object the panel page renders, built whole on every
// call from the store, a few run-time fields of the shared state, the hub and
// a handful of database reads. The caller holds the shared lock.

#include "app/shared.hpp"
#include "reader/reader_queue_state.hpp"
#include "shell/app.hpp"

#include <nlohmann/json.hpp>

namespace zelvo {

// Never fails: every read has its fallback (an empty list, 0, null).
nlohmann::json build_panel_data(shell::App const& app, Shared& shared);

// Sends the snapshot to the panel window as "panel:data", visible or not;
// builds nothing when there is no panel window. Registered as the program's
// `emit_panel_data` (app/window_refresh.hpp).
void send_panel_data(shell::App const& app, Shared& shared);

// The parts, for their tests.
// The families the task lists show: open ones, and done ones with an open sub-item.
nlohmann::json panel_tasks_json(std::vector<Task> const& tasks);
// The stored Deliverables preview with `present` and `carry`, or null.
nlohmann::json deliverables_preview_json(Store const& store);
// Each connector's status under its id, the "mail" one from the AI reader's
// queue unless the source itself reports an error.
nlohmann::json connectors_json(shell::App const& app, int64_t now);
// The "mail" source's status as the queue makes it: {state, detail, local}.
nlohmann::json reader_status_json(ReaderQueueState const& queue, int64_t now);

} // namespace zelvo
