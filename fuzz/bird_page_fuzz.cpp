// What the bird's and the bubble's pages send, and the displays the desktop
// reports: whatever the values, the readers answer without throwing, the
// bubble's hide comes 6.5 to 123 seconds after its reveal, and a bird placed
// on a display's work area stays within the limits that keep it there.

#include "bird/bird_position.hpp"
#include "bird/page_answers.hpp"
#include "fuzz_check.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using nlohmann::json;

double number_or(json const& value, std::size_t index, double fallback)
{
    if (!value.is_array() || index >= value.size() || !value[index].is_number())
        return fallback;
    return value[index].get<double>();
}

void check_answers(json const& arg)
{
    (void)zelvo::pointer_on_bird(arg);
    (void)zelvo::drag_phase(arg);
    if (auto token = zelvo::answer_token(arg))
        FUZZ_CHECK(arg["token"].is_number_integer());
    (void)zelvo::measured_height(arg);
    int64_t const delay = zelvo::bubble_hide_delay_ms(arg);
    FUZZ_CHECK(delay >= 6500 && delay <= 123000);
}

// A list of displays as [x, y, width, height, scale] and a point [x, y].
void check_position(json const& request)
{
    auto monitors_json = request.find("monitors");
    auto point_json = request.find("point");
    if (monitors_json == request.end() || !monitors_json->is_array() || point_json == request.end())
        return;
    std::vector<zelvo::Monitor> monitors;
    uint64_t id = 1;
    for (auto const& m : *monitors_json) {
        double const scale = std::clamp(number_or(m, 4, 1), 0.5, 8.0);
        monitors.push_back({ number_or(m, 0, 0), number_or(m, 1, 0), std::abs(number_or(m, 2, 100)),
            std::abs(number_or(m, 3, 100)), id++, scale });
    }
    zelvo::Settings settings;
    if (auto size = request.find("size"); size != request.end() && size->is_number_integer())
        settings.mascot_size = size->get<int64_t>();
    zelvo::Point const p { number_or(*point_json, 0, 0), number_or(*point_json, 1, 0) };
    zelvo::Point const clamped = zelvo::clamp_to_work_area(settings, monitors, p);
    zelvo::Point const snapped = zelvo::snap_to_edges(settings, monitors, clamped);
    (void)zelvo::avatar_home_position(settings, monitors, p);
    (void)zelvo::window_position(snapped);
    if (monitors.empty())
        return;
    // The bird stays on the work area of the display it was clamped to.
    auto display = zelvo::bird_display(settings, monitors, p);
    FUZZ_CHECK(display.has_value());
    double const s = display->scale;
    double const n = static_cast<double>(settings.mascot_size);
    double const left = display->x - 40 * s;
    double const top = display->y - 36 * s;
    bool const fits = display->width >= (n + 80) * s && display->height >= (n + 72) * s;
    bool const ordinary = std::abs(display->x) < 1e9 && std::abs(display->y) < 1e9 && display->width < 1e9
        && display->height < 1e9 && n > 0 && n < 1e6;
    if (fits && ordinary) {
        FUZZ_CHECK(clamped.x >= std::round(left) && clamped.y >= std::round(top));
        FUZZ_CHECK(clamped.x <= std::round(display->x + display->width - (n + 40) * s));
        FUZZ_CHECK(clamped.y <= std::round(display->y + display->height - (n + 36) * s));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    json const value = json::parse(zelvo::fuzz::as_text(data, size), nullptr, false);
    if (value.is_discarded())
        return 0;
    check_answers(value);
    if (value.is_object())
        check_position(value);
    return 0;
}
