/*
 * Takes one line at a time through the bubble window as an exchange with its page.
 * start_bubble_line sends prepare at once, or leaves it to on_ready while the page is still
 * loading; the page's measured answer makes on_measured size, place and show the window and send
 * reveal; the revealing answer sets the timer for the hide. These steps arrive as separate calls,
 * so BirdState carries the title, the token and the ready and waiting flags between them.
 */
#include "bird/bubble.hpp"

#include "app/delayed_jobs.hpp"
#include "app/page_channels.hpp"
#include "bird/bird_position.hpp"
#include "bird/bird_state.hpp"
#include "bird/bird_window.hpp"
#include "bird/bridge_scripts.hpp"
#include "bird/page_answers.hpp"
#include "os/log.hpp"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr double bubble_width = 300;
constexpr double bubble_height = 64;

// Dumping as JSON quotes and escapes the text, so it stays one argument in the script: a title
// holding a double quote gets it as \" and cannot end the string early.
std::string script_value(json const& value)
{
    // Invalid UTF-8 in a title is replaced rather than losing the line.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Halves away from zero, saturating.
int32_t rounded_coordinate(double value)
{
    return window_coordinate(std::round(value));
}

std::optional<shell::Window> open_bubble_window(shell::App const& app, Shared& shared)
{
    if (auto window = app.window(bubble_label))
        return window;
    // A new window loads its page afresh, so readiness left from an earlier window must not count:
    // prepare would run before window.zelvoBubble exists and do nothing.
    shared.part<BirdState>().bubble_ready = false;
    auto options = floating_window(std::string(bubble_label), "speech.html", "Zelvo reminder",
        { bubble_width, bubble_height }, shared.store.settings);
    options.init_script = bubble_bridge_script();
    auto made = app.create_window(std::move(options));
    if (!made) {
        diagnostic("Zelvo: the reminder bubble could not open: {}", made.error());
        return std::nullopt;
    }
    (void)made->set_ignore_cursor_events(true); // a bubble that takes clicks is still readable
    return *made;
}

// A missing or malformed token reads as nullopt, which equals no number, so such an answer is
// dropped like a stale one.
bool is_current(Shared const& shared, json const& arg)
{
    return answer_token(arg) == shared.part<BirdState>().bubble_token;
}

void prepare_bubble(
    shell::Window const& window, std::string const& title, std::string_view side, uint64_t token)
{
    (void)window.eval(prepare_script(title, side, token)); // a page that is gone prepares nothing
}

void on_ready(shell::App const& app, Shared& shared)
{
    auto& bird = shared.part<BirdState>();
    bird.bubble_ready = true;
    if (!bird.bubble_waiting)
        return;
    // Cleared before the lookups below: if the window or the placement is missing, the line is
    // dropped and not tried again.
    bird.bubble_waiting = false;
    auto window = app.window(bubble_label);
    // Worked out again, as the bird may have moved to another side or display while the page
    // loaded.
    auto placement = place_bubble(app);
    if (window && placement)
        prepare_bubble(*window, bird.bubble_title, placement->side, bird.bubble_token);
}

void on_measured(shell::App const& app, Shared& shared, json const& arg)
{
    if (!is_current(shared, arg))
        return;
    auto window = app.window(bubble_label);
    auto placement = place_bubble(app);
    if (!window || !placement)
        return;
    auto const& area = placement->work_area;
    double const s = placement->scale;
    // The page measures in logical pixels, so the scale is applied first. The floor of 1 keeps a
    // zero or negative height from reaching the window.
    double const height = std::max(measured_height(arg) * s, 1.0);
    double const fitted = std::min(height, area.height);
    // With scale 1, an anchor at 1070, a fitted height of 100 and an area from 0 to 1080, y is
    // 1049 and is pulled up to 980. As fitted is no taller than the area, both clamps can hold
    // together.
    double y = placement->anchor_y - 21 * s;
    y = std::min(y, area.y + area.height - fitted);
    y = std::max(y, area.y);
    // Each call on its own: a refused one leaves the others to do what they can.
    (void)window->set_size({ window_length(placement->width), window_length(fitted) });
    (void)window->set_position({ rounded_coordinate(placement->x), rounded_coordinate(y) });
    (void)window->show();
    auto const& bird = shared.part<BirdState>();
    (void)window->eval(reveal_script(bird.bubble_title, bird.bubble_token));
}

void on_revealing(shell::App const& app, Shared& shared, json const& arg)
{
    if (!is_current(shared, arg))
        return;
    int64_t const delay = bubble_hide_delay_ms(arg);
    uint64_t const token = shared.part<BirdState>().bubble_token;
    // The job captures the token by value and takes the lock itself when it runs. If a newer line
    // has started meanwhile, the tokens differ and this older timer leaves the newer bubble alone.
    run_after(app, delay, [token](shell::App const& job_app) {
        auto locked = shared_state(job_app).lock();
        if (locked->part<BirdState>().bubble_token == token)
            hide_bubble(job_app, *locked);
    });
}

} // namespace

std::optional<BubblePlacement> place_bubble(shell::App const& app)
{
    auto rect = avatar_window_rect(app);
    if (!rect)
        return std::nullopt;
    auto const monitors = list_monitors(app);
    auto display = display_containing(monitors, { rect->x + rect->width / 2, rect->y + rect->height / 2 });
    if (!display)
        return std::nullopt;
    double const s = display->scale;
    double const left = display->x;
    double const right = display->x + display->width;
    // At scale 1, a bird window at x 1600, 200 wide, gives bird 112 and anchor 1600 + 40 + 84 =
    // 1724.
    double const bird = rect->width - 88 * s;
    double const anchor = rect->x + 40 * s + 0.75 * bird;
    double const width = std::min(bubble_width * s, display->width);
    // Left is chosen only when the right is too narrow and the left has more room. In the example
    // above, on a display from 0 to 1920, 2024 passes the edge and 196 is less than 1720, so x
    // becomes 1724 - 4 - 300 = 1420.
    bool const on_left = right < anchor + width && right - anchor < anchor - 4 * s - left;
    double x = on_left ? anchor - 4 * s - width : anchor;
    // These matter when neither side has the full width. The width is capped at the display's, so
    // the bubble can satisfy both edges.
    x = std::min(x, right - width);
    x = std::max(x, left);
    return BubblePlacement { on_left ? "left" : "right", x, width, *display, rect->y + 36 * s + 0.25 * bird,
        s };
}

std::string prepare_script(std::string const& title, std::string_view side, uint64_t token)
{
    // The leading test makes the script do nothing in a page that has not defined zelvoBubble yet.
    return "window.zelvoBubble && window.zelvoBubble.prepare(" + script_value(title) + ", "
        + script_value(std::string(side)) + ", " + std::to_string(token) + ")";
}

std::string reveal_script(std::string const& title, uint64_t token)
{
    return "window.zelvoBubble && window.zelvoBubble.reveal(" + script_value(title) + ", "
        + std::to_string(token) + ")";
}

void hide_bubble(shell::App const& app, Shared& shared)
{
    auto& bird = shared.part<BirdState>();
    // Raised even when there is no window: this is what turns pending hide timers and late page
    // answers into stale ones.
    ++bird.bubble_token;
    bird.bubble_waiting = false;
    if (auto window = app.window(bubble_label))
        (void)window->hide(); // a window that is gone shows nothing
}

void start_bubble_line(shell::App const& app, Shared& shared, std::string const& title)
{
    // Comes first, so that prepare carries the new token. If a step below gives up, the old line
    // is already hidden and nothing is left waiting.
    hide_bubble(app, shared);
    auto& bird = shared.part<BirdState>();
    bird.bubble_title = title;
    auto placement = place_bubble(app);
    if (!placement)
        return;
    auto window = open_bubble_window(app, shared);
    if (!window)
        return;
    // Only the width must be right before the page measures the line; the present height stays
    // until on_measured sets the real one.
    auto const outer = window->outer_size();
    (void)window->set_size(
        { window_length(placement->width), outer ? outer->height : static_cast<uint32_t>(bubble_height) });
    if (bird.bubble_ready)
        prepare_bubble(*window, bird.bubble_title, placement->side, bird.bubble_token);
    else
        bird.bubble_waiting = true;
}

void register_bubble_channels(shell::App const& app)
{
    register_page_command(app, { "bubble", std::string(bubble_label), "/speech.html", true });
    // Passes the JSON on unread, as the handlers read it leniently themselves. Their null answers
    // carry nothing back: the page gets its next step as a script.
    auto raw = [](json const& arg) { return arg; };
    register_held_channel(
        app, "bubble", "bubble:ready", raw, [](shell::App const& app, Shared& shared, json const&) {
            on_ready(app, shared);
            return ChannelAnswer(nullptr);
        });
    register_held_channel(
        app, "bubble", "bubble:measured", raw, [](shell::App const& app, Shared& shared, json const& arg) {
            on_measured(app, shared, arg);
            return ChannelAnswer(nullptr);
        });
    register_held_channel(
        app, "bubble", "bubble:revealing", raw, [](shell::App const& app, Shared& shared, json const& arg) {
            on_revealing(app, shared, arg);
            return ChannelAnswer(nullptr);
        });
}

} // namespace zelvo
