// The request lines zelvo-headless reads: whatever the line, the readers of
// its values answer with a value or a failure and never throw, a monitor read
// reads the same again from the form the log writes, and a shortcut reads the
// same again from its text.

#include "fuzz_check.hpp"
#include "shell/headless/protocol.hpp"
#include "shell/shortcut.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using namespace zelvo::shell;

void check_monitor(json const& value)
{
    auto const monitor = monitor_from_json(value);
    if (!monitor)
        return;
    auto const again = monitor_from_json(monitor_json(*monitor));
    FUZZ_CHECK(again && *again == *monitor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    json const request = json::parse(zelvo::fuzz::as_text(data, size), nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return 0;

    json const event = request.value("event", json());
    (void)window_event_from_json(event);
    (void)tray_event_from_json(event);

    check_monitor(request);
    if (auto monitors = request.find("monitors"); monitors != request.end() && monitors->is_array()) {
        for (auto const& monitor : *monitors)
            check_monitor(monitor);
    }

    if (auto text = request.find("shortcut"); text != request.end() && text->is_string()) {
        auto const shortcut = parse_shortcut(text->get<std::string>());
        if (shortcut) {
            auto const again = parse_shortcut(shortcut_text(*shortcut));
            FUZZ_CHECK(again && *again == *shortcut);
        }
    }
    return 0;
}
