/*
 * Runs the bird's three background loops: one follows the pointer, one checks for idleness and the
 * lock, and one watches for changed displays and clock jumps. Each waits on its stop token and
 * ends when that wait returns false. The pointer geometry, the desk readings and each round's
 * display list are fetched before or after the shared lock is held, and the lock then covers the
 * decision made from them.
 */
#include "bird/bird_threads.hpp"

#include "app/mood.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "bird/bird_position.hpp"
#include "bird/bird_state.hpp"
#include "bird/bird_update.hpp"
#include "hub/hub.hpp"
#include "hub/hub_threads.hpp"
#include "os/clock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace zelvo {

namespace {

constexpr int64_t loop_pause_ms = 2000;
constexpr int64_t idle_pause_ms = 20000;
// Rounds of the bird loop normally come about 2 s apart, so a gap above a minute is taken as a
// sleep or a clock set forward.
constexpr int64_t clock_jump_ms = 60000;

struct HoverGeometry {
    shell::CursorPosition cursor;
    shell::PhysicalPosition inner;
    shell::PhysicalSize size;
    double scale { 1 };
};

// The four readings in one visit to the UI thread.
std::optional<HoverGeometry> hover_geometry(shell::App const& app, shell::Window const& window)
{
    auto read = app.ask_ui<HoverGeometry>([app, window]() -> std::expected<HoverGeometry, std::string> {
        auto cursor = app.cursor_position();
        auto inner = window.inner_position();
        auto size = window.inner_size();
        auto scale = window.scale_factor();
        // One failed reading discards all four, as an offset from a partial set would be
        // meaningless.
        if (!cursor || !inner || !size || !scale)
            return std::unexpected(std::string("unreadable"));
        return HoverGeometry { *cursor, *inner, *size, *scale };
    });
    if (!read)
        return std::nullopt;
    return *read;
}

int64_t whole_pixels(double value)
{
    if (std::isnan(value))
        return 0;
    // The largest int64_t rounds up to 2^63 as a double, which no longer fits. The next lower
    // double, 2^63 - 1024, is therefore the upper bound.
    return static_cast<int64_t>(
        std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<int64_t>::min()),
            std::nextafter(static_cast<double>(std::numeric_limits<int64_t>::max()), 0.0)));
}

// JSON has no infinity or NaN, so a scale of 0 gives null. An offset of 150 at scale 1.5 gives
// 100.
nlohmann::json logical(double offset, double scale)
{
    double const value = offset / scale;
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Waits for the beat that a pause started before: a clock set back past
// that start ends the wait too, or a clock change would stall the beat for as
// long as the clock went back.
bool wait_for_beat(std::stop_token const& stop, int64_t beat, int64_t pause)
{
    // A pause of 2000 begun at 50000 has its beat at 52000; a clock that reads 49999 is before the
    // start and meets the extra condition.
    return wait_on_clock(stop, beat, [beat, pause] { return now_ms() < beat - pause; });
}

} // namespace

void hover_step(shell::App const& app, HoverPoint& last)
{
    bool enabled = false;
    bool shown = false;
    {
        // The lock is given back before the geometry is read: waiting for the UI thread while
        // holding it could deadlock if that thread wanted the same lock.
        auto shared = shared_state(app).lock();
        enabled = shared->part<BirdState>().click_through && !shared->part<Mood>().locked;
        shown = enabled && bird_shown(*shared);
    }
    auto window = app.window(avatar_label);
    if (!window)
        return;
    if (!enabled || !shown) {
        // Forgetting the point without an event means the pointer is reported afresh once
        // following resumes, even on the same pixel.
        last.reset();
        return;
    }
    auto geometry = hover_geometry(app, *window);
    // The last point is kept here, so a leave that happens meanwhile is still reported by a later
    // step.
    if (!geometry)
        return;
    double const ox = geometry->cursor.x - geometry->inner.x;
    double const oy = geometry->cursor.y - geometry->inner.y;
    bool const inside = 0 <= ox && ox < geometry->size.width && 0 <= oy && oy < geometry->size.height;
    nlohmann::json const point { { "x", logical(ox, geometry->scale) },
        { "y", logical(oy, geometry->scale) } };
    if (inside) {
        // Comparing whole pixels keeps a resting pointer silent, while the event itself carries
        // the unrounded logical position.
        std::pair const key { whole_pixels(ox), whole_pixels(oy) };
        if (last == key)
            return;
        last = key;
        (void)window->emit("avatar:hover", point); // a page that is gone hears the next point
    } else if (last) {
        // Clearing the key first lets only one outside point through; further steps outside find
        // it empty and send nothing.
        last.reset();
        (void)window->emit("avatar:hover", point);
    }
}

void hover_watch(shell::App app, std::stop_token stop)
{
    HoverPoint last;
    while (pause_unless_stopped(stop, std::chrono::milliseconds(100)))
        hover_step(app, last);
}

void idle_watch(shell::App app, std::stop_token stop)
{
    int64_t beat = now_ms() + idle_pause_ms;
    while (wait_for_beat(stop, beat, idle_pause_ms)) {
        beat = now_ms() + idle_pause_ms; // whole pauses from waking: no burst after a sleep
        auto const desk = read_desk(app);
        // Held to the end of the round only, so the lock is free during the next wait.
        auto shared = shared_state(app).lock();
        check_asleep(app, *shared, desk);
    }
}

// The order of the list counts, so the same displays listed differently read as a change. The
// rectangle is the work area, so a moved task bar can count as well.
std::string display_fingerprint(std::vector<Monitor> const& monitors)
{
    std::string text;
    for (auto const& m : monitors) {
        if (!text.empty())
            text += ';';
        text += fmt::format(
            "{}:{}:{}:{}:{}:{}", static_cast<int64_t>(m.id), m.x, m.y, m.width, m.height, m.scale);
    }
    return text;
}

void avatar_loop(shell::App app, std::stop_token stop)
{
    std::string fingerprint = display_fingerprint(list_monitors(app));
    int64_t previous = now_ms();
    int64_t beat = previous + loop_pause_ms;
    while (wait_for_beat(stop, beat, loop_pause_ms)) {
        int64_t const now = now_ms();
        beat = now + loop_pause_ms;
        // Only a jump forward counts; a clock set back gives a negative difference.
        bool const jumped = now - previous > clock_jump_ms;
        auto const monitors = list_monitors(app);
        auto const seen = display_fingerprint(monitors);
        // An empty list is not recorded, so the bird stays put while no display is reported, and
        // the next list is compared with the last real one.
        if (seen != fingerprint && !monitors.empty()) {
            fingerprint = seen;
            auto shared = shared_state(app).lock();
            if (auto window = app.window(avatar_label))
                if (auto at = window->outer_position()) {
                    Point const home = avatar_home_position(shared->store.settings, monitors,
                        { static_cast<double>(at->x), static_cast<double>(at->y) });
                    (void)window->set_position(window_position(home)); // the next change tries again
                }
            update_fullscreen_cover(app, *shared);
        }
        if (jumped) {
            auto const desk = read_desk(app);
            {
                auto shared = shared_state(app).lock();
                check_asleep(app, *shared, desk);
            }
            // Runs after the inner block has released the shared lock.
            if (any_source_due(app))
                queue_sync_round(app);
        }
        previous = now;
    }
}

} // namespace zelvo
