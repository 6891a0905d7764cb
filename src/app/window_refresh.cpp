#include "app/window_refresh.hpp"

#include "app/mood.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace zelvo {

namespace {

struct WindowRefresh {
    std::mutex mutex;
    AvatarUpdatePush push;
    PanelDataEmit emit;
};

WindowRefresh& refresh(shell::App const& app)
{
    if (auto* registered = app.try_state<WindowRefresh>())
        return *registered;
    (void)app.manage(std::make_shared<WindowRefresh>()); // a racing first call keeps one of the two
    return app.state<WindowRefresh>();
}

} // namespace

void register_avatar_update(shell::App const& app, AvatarUpdatePush push)
{
    auto& registry = refresh(app);
    std::lock_guard lock(registry.mutex);
    registry.push = std::move(push);
}

void register_panel_data(shell::App const& app, PanelDataEmit emit)
{
    auto& registry = refresh(app);
    std::lock_guard lock(registry.mutex);
    registry.emit = std::move(emit);
}

void push_avatar_update(shell::App const& app, Shared& shared, nlohmann::json const& extra)
{
    AvatarUpdatePush push;
    {
        auto& registry = refresh(app);
        std::lock_guard lock(registry.mutex);
        push = registry.push;
    }
    if (push)
        push(app, shared, extra);
}

void emit_panel_data(shell::App const& app, Shared& shared)
{
    PanelDataEmit emit;
    {
        auto& registry = refresh(app);
        std::lock_guard lock(registry.mutex);
        emit = registry.emit;
    }
    if (emit)
        emit(app, shared);
}

void refresh_mood(shell::App const& app, Shared& shared)
{
    auto& mood = shared.part<Mood>();
    std::string const before(mood_word(mood));
    mood.all_done = mood_from(shared.store).all_done;
    if (mood_word(mood) != before)
        push_avatar_update(app, shared);
    emit_panel_data(app, shared);
}

} // namespace zelvo
