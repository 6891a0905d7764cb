/*
 * Holds the page's half of the script interface and builds the scripts that are run in a page. A
 * call travels as one JSON text to the message handler, and its answer is parsed from JSON. A
 * listener is stored in the page under the id that the answer to event:listen brings, so events
 * delivered before that answer do not reach it. Delivery goes over a copy of the listeners, which
 * lets a handler add or remove some, and an exception in one handler does not stop the others.
 */
#include "shell/gtk/page_bridge.hpp"

namespace zelvo::shell::gtk {

namespace {

// Runs once per document, before the page's own scripts.
constexpr std::string_view interface_script = R"JS((() => {
  if (window.zelvoShell) return;
  const calls = window.webkit.messageHandlers.zelvo;
  const drags = window.webkit.messageHandlers.zelvoDrag;
  const listeners = new Map();
  const text = (error) => (error instanceof Error ? error.message : String(error));
  const invoke = (command, args) => {
    if (typeof command !== 'string') return Promise.reject('The command must be a text');
    let message;
    try {
      message = JSON.stringify({ command, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(text(error));
    }
    return calls.postMessage(message).then((answer) => JSON.parse(answer), (error) => { throw text(error); });
  };
  const listen = (event, handler) => {
    if (typeof handler !== 'function') return Promise.reject('The handler must be a function');
    return invoke('event:listen', { event }).then((id) => {
      listeners.set(id, { event, handler });
      return id;
    });
  };
  const unlisten = (id) => {
    const entry = listeners.get(id);
    listeners.delete(id);
    return invoke('event:unlisten', { event: entry ? entry.event : null, id });
  };
  const deliver = (event, payload) => {
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== event) continue;
      try {
        entry.handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };
  const controls = 'button, a, input, textarea, select, label, [contenteditable]';
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest('[data-zelvo-drag-region]');
    if (!region) return;
    const control = event.target.closest(controls);
    if (control && region.contains(control)) return;
    event.preventDefault();
    drags.postMessage('move');
  }, true);
  Object.defineProperty(window, 'zelvoShell', {
    value: Object.freeze({ invoke, listen, unlisten }),
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, '__zelvoDeliver', { value: deliver, writable: false, configurable: false });
})();
)JS";

// Writes compact JSON on one line and leaves non-ASCII characters unescaped.
std::string json_text(nlohmann::json const& value)
{
    // Invalid UTF-8 in a payload is replaced rather than dropping the event.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

// The interface comes first so that the window's script can already use zelvoShell. The early
// return in the interface leaves only its own function, so the window's script still runs when the
// interface was there before.
std::string page_init_script(std::string_view window_script)
{
    std::string script(interface_script);
    if (!window_script.empty()) {
        script += '\n';
        script += window_script;
    }
    return script;
}

// The event name is written as a JSON string, so quotes in it cannot end the argument early. The
// event "saved" with the payload {"id":1} ends in __zelvoDeliver("saved", {"id":1}); and the check
// in front makes the script do nothing in a document without the interface.
std::string event_script(std::string_view event, nlohmann::json const& payload)
{
    return "window.__zelvoDeliver && window.__zelvoDeliver(" + json_text(nlohmann::json(std::string(event)))
        + ", " + json_text(payload) + ");";
}

} // namespace zelvo::shell::gtk
