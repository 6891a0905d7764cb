#pragma once

// The script interface that every page of a desktop window gets before its own
// scripts run, and the scripts with which the back end reaches a page.
//
// In the page:
//   zelvoShell.invoke(command, args) -> Promise: resolves with the command's
//       JSON answer, rejects with its error text ("Not allowed", ...).
//   zelvoShell.listen(event, handler) -> Promise of a listener id; handler
//       gets each payload of the event sent to this window.
//   zelvoShell.unlisten(id) -> Promise.
// An element with the attribute data-zelvo-drag-region moves its window when
// the primary button is pressed on it (not on a control inside it).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvo::shell::gtk {

// The script message handlers the interface talks through.
inline constexpr char const* call_handler_name = "zelvo";
inline constexpr char const* drag_handler_name = "zelvoDrag";

// The interface followed by the window's own initialisation script.
std::string page_init_script(std::string_view window_script);

// Delivers one event to the page's listeners.
std::string event_script(std::string_view event, nlohmann::json const& payload);

} // namespace zelvo::shell::gtk
