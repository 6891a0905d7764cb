/*
 * Connects the bird's page to the application: pointer reports, dragging, clicks, encouragement
 * and the menu arrive as channels of one page command. All but the menu run with the shared state
 * at hand and only while the bird window exists. A drag spans several calls, so its starting point
 * is kept in `BirdState` between them. Click-through is kept there as well, and follows whether
 * the pointer is on the bird.
 */
#include "bird/bird_channels.hpp"

#include "app/desktop_geometry.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/window_refresh.hpp"
#include "bird/bird_position.hpp"
#include "bird/bird_state.hpp"
#include "bird/bird_update.hpp"
#include "bird/bubble.hpp"
#include "bird/page_answers.hpp"
#include "os/clock.hpp"
#include "panel/panel_window.hpp"

#include <string>

namespace zelvo {

namespace {

using nlohmann::json;

// The page gets this same null answer whether the action ran, declined or found no window.
ChannelAnswer answered()
{
    return ChannelAnswer(nullptr);
}

void set_click_through(shell::Window const& window, Shared& shared, bool on)
{
    shared.part<BirdState>().click_through = on;
    (void)window.set_ignore_cursor_events(on); // the flag stays as set; the next change tries again
}

// Positions are worked out from the start of the drag, not from the previous move, so lost moves
// and rounding do not add up. With the window at 100 and the cursor going from 500 to 530, the
// window goes to 130. Without a readable cursor position the phase is ignored.
void drag(shell::App const& app, Shared& shared, shell::Window const& window, std::string const& phase)
{
    auto cursor = app.cursor_position();
    if (!cursor)
        return;
    auto& bird = shared.part<BirdState>();
    if (phase == "start") {
        if (auto at = window.outer_position())
            bird.bird_drag = BirdDrag { cursor->x, at->x, at->y, cursor->y };
        hide_panel(app, shared);
        hide_bubble(app, shared);
    } else if (phase == "move") {
        // A move with no recorded start has nothing to measure from.
        if (!bird.bird_drag)
            return;
        auto const& start = *bird.bird_drag;
        // The travel in whole pixels, added without the overflow a 32-bit sum could have.
        double const dx = window_coordinate(cursor->x - start.cursor_x);
        double const dy = window_coordinate(cursor->y - start.cursor_y);
        (void)window.set_position(window_position({ start.window_x + dx, start.window_y + dy }));
    } else if (phase == "end") {
        // Takes the start out and clears it in one step, so a move arriving after the end no
        // longer shifts the window.
        auto start = std::exchange(bird.bird_drag, std::nullopt);
        if (!start)
            return;
        auto const monitors = list_monitors(app);
        auto const& settings = shared.store.settings;
        // The same sum as for a move, in another order: 530 + 100 - 500 gives 130.
        Point p { cursor->x + start->window_x - start->cursor_x,
            cursor->y + start->window_y - start->cursor_y };
        // Clamped first, so snapping works on a position already brought into the work area.
        p = snap_to_edges(settings, monitors, clamp_to_work_area(settings, monitors, p));
        (void)window.set_position(window_position(p)); // a refused move still remembers where the user put it
        // Stores the adjusted position, not the raw one under the cursor.
        remember_avatar_position(shared.store, monitors, p);
        update_fullscreen_cover(app, shared);
    }
}

void encourage(shell::App const& app, Shared& shared)
{
    auto const& mood = shared.part<Mood>();
    // One of these states is enough to keep the bird quiet, and so are tasks still open. The
    // hiding time is exclusive: at exactly `hidden_until` the bird may speak again.
    if (mood.locked || mood.covered || shared.store.settings.presentation || now_ms() < mood.hidden_until
        || mood.asleep || mood.fetching || mood.deliverables || !mood.all_done)
        return;
    auto& bird = shared.part<BirdState>();
    // The remainder makes the lines repeat in order: with four lines, a count of 5 picks index 1.
    // The count grows only when a line is really sent, so quiet times skip none.
    std::string const line = encouragements[bird.encourage_count % std::size(encouragements)];
    ++bird.encourage_count;
    // The doubled braces build nested objects: one key, "reminder", holding a title and a silent
    // flag.
    push_avatar_update(app, shared, json { { "reminder", { { "title", line }, { "silent", true } } } });
}

// A channel of the bird window: nothing happens without it.
template<typename Read, typename Act>
void bird_channel(shell::App const& app, std::string channel, Read read, Act act)
{
    // What `read` makes of the page's arguments is what `act` receives as its last parameter, so
    // the two must agree on the type.
    register_held_channel(app, "avatar", std::move(channel), read,
        [act](shell::App const& app, Shared& shared, auto arg) -> ChannelAnswer {
            // Looked up at each call instead of being captured at registration, when the window
            // may not exist yet and after which it may go.
            if (auto window = app.window(avatar_label))
                act(app, shared, *window, arg);
            return answered();
        });
}

} // namespace

shell::Menu bird_menu()
{
    return { shell::menu_item("fetch", "Fetch now"), shell::menu_item("import", "Import deliverables"),
        shell::menu_item("hide-hour", "Hide for 1 hour"), shell::menu_item("settings", "Settings"),
        shell::menu_separator(), shell::menu_item("quit", "Quit Zelvo") };
}

void register_avatar_channels(shell::App const& app)
{
    register_page_command(app, { "avatar", std::string(avatar_label), "/avatar.html" });
    // Ignores the arguments and yields a null pointer, which is why the handlers below that need
    // no argument take a std::nullptr_t.
    auto none = [](json const&) { return nullptr; };
    bird_channel(app, "avatar:pointer", pointer_on_bird,
        [](shell::App const&, Shared& shared, shell::Window const& window, bool inside) {
            // Inverted: with the pointer on the bird the window must receive the mouse, and
            // outside it the mouse passes through to what lies beneath.
            set_click_through(window, shared, !inside);
        });
    bird_channel(app, "avatar:drag", drag_phase,
        [](shell::App const& app, Shared& shared, shell::Window const& window, std::string const& phase) {
            drag(app, shared, window, phase);
        });
    bird_channel(app, "avatar:activate", none,
        [](shell::App const& app, Shared& shared, shell::Window const&, std::nullptr_t) {
            toggle_panel(app, shared);
        });
    bird_channel(app, "avatar:encourage", none,
        [](shell::App const& app, Shared& shared, shell::Window const&, std::nullptr_t) {
            encourage(app, shared);
        });
    bird_channel(app, "avatar:ready", none,
        [](shell::App const& app, Shared& shared, shell::Window const& window, std::nullptr_t) {
            // A page that has just loaded starts by letting the mouse through, until a pointer
            // report says otherwise; the push then gives it the present state.
            set_click_through(window, shared, true);
            push_avatar_update(app, shared, json::object());
        });
    // Without the shared lock: a menu needs nothing of the state.
    register_free_channel(app, "avatar", "avatar:menu", none, [](shell::App const& app, std::nullptr_t) {
        if (auto window = app.window(avatar_label))
            (void)window->popup_menu(bird_menu()); // a menu that cannot show leaves the bird as it was
        return answered();
    });
}

} // namespace zelvo
