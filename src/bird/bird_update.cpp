/*
 * Turns the shared state into what the bird's page, bubble and speech do. apply_bird_visibility,
 * update_fullscreen_cover and check_asleep first settle a window or a flag and then push an
 * update, which reaches the page through emit_avatar_update with the payload from avatar_update.
 * Since the payload is read from the state at that moment, flags must be stored before the push.
 */
#include "bird/bird_update.hpp"

#include "app/desktop_geometry.hpp"
#include "app/mood.hpp"
#include "app/registered.hpp"
#include "app/speech_calls.hpp"
#include "app/window_refresh.hpp"
#include "bird/bird_position.hpp"
#include "bird/bird_state.hpp"
#include "bird/bubble.hpp"
#include "os/idle_time.hpp"
#include "os/screen_lock.hpp"
#include "panel/panel_window.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace zelvo {

namespace {

using nlohmann::json;

// A title counts only when it holds something other than white space.
bool has_words(std::string const& title)
{
    return !for_each_code_point(title, [](char32_t c) { return is_white_space(c); });
}

// The line an update's extra object asks for: its title, and whether it is silent.
std::optional<std::pair<std::string, bool>> announced_line(json const& extra)
{
    if (!extra.is_object())
        return std::nullopt;
    auto reminder = extra.find("reminder");
    if (reminder == extra.end() || !reminder->is_object())
        return std::nullopt;
    auto title = reminder->find("title");
    if (title == reminder->end() || !title->is_string() || !has_words(title->get_ref<std::string const&>()))
        return std::nullopt;
    // Only a literal true silences the line; a 1 or the text "true" still lets it be spoken.
    auto silent = reminder->find("silent");
    return std::pair { title->get<std::string>(), silent != reminder->end() && *silent == json(true) };
}

// Has no body because it is only a type that tells the desk reader's registration apart from
// others.
struct DeskReaderSlot;

} // namespace

json avatar_update(Shared const& shared, json const& extra)
{
    auto const& settings = shared.store.settings;
    auto const& mood = shared.part<Mood>();
    bool const hidden = !bird_shown(shared);
    json update = json::object();
    update["size"] = settings.mascot_size;
    update["intensity"] = settings.motion;
    update["colorway"] = settings.colorway;
    update["state"] = std::string(mood_word(mood));
    update["count"] = shared.store.unseen;
    update["hidden"] = hidden;
    // A locked screen pauses the page without marking the bird as hidden.
    update["paused"] = hidden || mood.locked;
    // An extra key replaces a base key of the same name, so an extra count would be shown instead
    // of the unseen number.
    if (extra.is_object())
        for (auto const& [key, value] : extra.items())
            update[key] = value;
    return update;
}

void emit_avatar_update(shell::App const& app, Shared& shared, json const& extra)
{
    auto window = app.window(avatar_label);
    if (!window)
        return;
    // An update that carries no line leaves a running bubble and speech alone, unless the bird is
    // hidden or the screen locked.
    if (!bird_shown(shared) || shared.part<Mood>().locked) {
        stop_speech(app);
        hide_bubble(app, shared);
    } else if (auto line = announced_line(extra)) {
        auto const& [title, silent] = *line;
        start_bubble_line(app, shared, title);
        // The bubble has already taken the new line. Stopping speech here keeps an earlier line
        // from being heard under the new title.
        if (silent || !shared.store.settings.reminders.speak)
            stop_speech(app);
        else
            start_speech(app, title);
    }
    (void)window->emit(
        "zelvo:update", avatar_update(shared, extra)); // a page that is gone hears the next one
}

void apply_bird_visibility(shell::App const& app, Shared& shared)
{
    auto window = app.window(avatar_label);
    if (!window)
        return;
    // Refused window calls are ignored: the state stays as decided, and the next change applies it again.
    if (!bird_shown(shared)) {
        (void)window->hide();
        hide_panel(app, shared);
    } else {
        // A failed query counts as not visible, because showing a window once too often costs less
        // than leaving the bird missing.
        auto visible = window->is_visible();
        if (!visible || !*visible)
            (void)window->show();
    }
    // Tells the page its new hidden and paused flags; for a hidden bird this push also ends the
    // speech and the bubble.
    push_avatar_update(app, shared, json::object());
}

// Kind 1 counts as covered whatever display the bird is on, kind 2 only when the reported
// rectangle's centre and the bird fall on the same display, and other kinds not at all. A
// rectangle from 1920 to 3840 has its centre at 2880.
void update_fullscreen_cover(shell::App const& app, Shared& shared)
{
    auto const& report = shared.part<BirdState>().fullscreen;
    bool covered = false;
    if (report.kind == 1) {
        covered = true;
    } else if (report.kind == 2) {
        auto const monitors = list_monitors(app);
        Point const centre { (static_cast<double>(report.left) + report.right) / 2,
            (static_cast<double>(report.top) + report.bottom) / 2 };
        auto const full_screen = monitor_at(monitors, centre);
        // Without a readable bird window the result stays uncovered.
        if (auto rect = avatar_window_rect(app)) {
            auto const bird = bird_display(shared.store.settings, monitors, { rect->x, rect->y });
            covered = full_screen && bird && full_screen->id == bird->id;
        }
    }
    auto& mood = shared.part<Mood>();
    // Repeated reports with the same result end here, so they neither touch the window nor push
    // updates.
    if (covered == mood.covered)
        return;
    mood.covered = covered;
    apply_bird_visibility(app, shared);
}

DeskState read_desk(shell::App const& app)
{
    if (auto reader = registered<DeskReaderSlot, DeskReader>(app))
        return reader();
    return { screen_locked(), idle_ms() };
}

void set_desk_reader(shell::App const& app, DeskReader reader)
{
    set_registered<DeskReaderSlot>(app, std::move(reader));
}

void check_asleep(shell::App const& app, Shared& shared, DeskState const& desk)
{
    auto& mood = shared.part<Mood>();
    mood.locked = desk.locked;
    // An unknown idle time never puts the bird to sleep by itself, and exactly 600000 ms is
    // already enough. Both flags are set before the push below reads them.
    mood.asleep = desk.locked || (desk.idle_ms && *desk.idle_ms >= asleep_after_ms);
    push_avatar_update(app, shared, json::object());
}

} // namespace zelvo
