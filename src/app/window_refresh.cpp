/*
 * Passes window updates on to the calls registered in two separate slots, so either window can be
 * served without the other. The mood refresh builds on both: it changes the shared mood first,
 * then notifies, so that the calls see the new state.
 */
#include "app/window_refresh.hpp"

#include "app/mood.hpp"
#include "app/registered.hpp"

#include <string>

namespace zelvo {

namespace {

struct AvatarUpdateSlot;
struct PanelDataSlot;

} // namespace

void register_avatar_update(shell::App const& app, AvatarUpdatePush push)
{
    set_registered<AvatarUpdateSlot>(app, std::move(push));
}

void register_panel_data(shell::App const& app, PanelDataEmit emit)
{
    set_registered<PanelDataSlot>(app, std::move(emit));
}

void push_avatar_update(shell::App const& app, Shared& shared, nlohmann::json const& extra)
{
    if (auto push = registered<AvatarUpdateSlot, AvatarUpdatePush>(app))
        push(app, shared, extra);
}

void emit_panel_data(shell::App const& app, Shared& shared)
{
    if (auto emit = registered<PanelDataSlot, PanelDataEmit>(app))
        emit(app, shared);
}

void refresh_mood(shell::App const& app, Shared& shared)
{
    auto& mood = shared.part<Mood>();
    std::string const before(mood_word(mood));
    // Just this flag is taken from the recomputed mood; the part's other fields keep their
    // run-time values.
    mood.all_done = mood_from(shared.store).all_done;
    if (mood_word(mood) != before)
        push_avatar_update(app, shared);
    emit_panel_data(app, shared);
}

} // namespace zelvo
