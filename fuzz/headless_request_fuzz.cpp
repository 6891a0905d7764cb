// The request lines zelvo-headless reads: whatever the line, the readers of
// its values answer with a value or a failure and never throw, a monitor read
// reads the same again from the form the log writes, and a shortcut reads the
// same again from its text. A line is taken when it is JSON nested no deeper
// than the bound, as the plain reader would read it, and refused otherwise.
//
// Each input is also read nested a thousand levels deep, some thirty inputs a
// second under the sanitizers:
// fuzz runs: 5000

#include "fuzz_check.hpp"
#include "shell/bounded_json.hpp"
#include "shell/headless/protocol.hpp"
#include "shell/page_call.hpp"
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

void check_bound(std::string_view text)
{
    auto const bounded = parse_bounded_json(text);
    // The plain reader builds any depth without recursion; only its copies recurse.
    json const plain = json::parse(text, nullptr, false);
    if (plain.is_discarded()) {
        // A text that opens too many levels before its fault is refused at the bound.
        FUZZ_CHECK(!bounded && (bounded.error() == not_json_text || bounded.error() == too_deep_text));
        return;
    }
    bool const deep = json_depth(plain) > json_depth_limit;
    FUZZ_CHECK(bounded.has_value() == !deep);
    if (bounded)
        FUZZ_CHECK(*bounded == plain);
    else
        FUZZ_CHECK(bounded.error() == too_deep_text);
    auto const message = read_page_message(text);
    FUZZ_CHECK(!message || (!deep && message->args == plain.value("args", json::object())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto const text = zelvo::fuzz::as_text(data, size);
    check_bound(text);
    // Depth itself, beyond what a small input reaches: the input's first byte
    // opens that many levels, many times over, around the rest.
    if (size > 0) {
        std::size_t const levels = static_cast<std::size_t>(data[0]) * 4;
        std::string const rest(text.substr(1));
        check_bound(std::string(levels, '[') + rest + std::string(levels, ']'));
        check_bound(R"({"command":"panel","args":)" + std::string(levels, '[') + "0"
            + std::string(levels, ']') + "}");
    }

    json const request = json::parse(text, nullptr, false);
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
