/*
 * Keeps one registry of menu actions, shortcuts and second-start actions behind a single mutex,
 * managed by the application. The register functions fill it and need install_desktop_events to
 * have run, while lookups and event handlers treat a missing registry as an empty one. The event
 * handlers only queue copies of the actions for the pool; run_menu_item instead runs its action
 * directly.
 */
#include "app/desktop_events.hpp"

#include "app/jobs.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zelvo {

namespace {

class DesktopEvents {
public:
    std::mutex mutex;
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, MenuAction, std::less<>> items;
    // A vector, because the order of registration decides between overlapping prefixes.
    std::vector<std::pair<std::string, MenuAction>> prefixes;
    std::vector<std::pair<shell::Shortcut, DesktopAction>> shortcuts;
    std::vector<DesktopAction> second_start;
};

DesktopEvents* events(shell::App const& app)
{
    return app.try_state<DesktopEvents>();
}

// The action and the rest of the id after its prefix.
std::optional<std::pair<MenuAction, std::string>> find_menu_action(shell::App const& app, std::string_view id)
{
    auto* registry = events(app);
    if (!registry)
        return std::nullopt;
    // The result is a copy, so the action runs after this lock is released and may itself use the
    // registry; the mutex is not recursive.
    std::lock_guard lock(registry->mutex);
    if (auto found = registry->items.find(id); found != registry->items.end())
        return std::pair { found->second, std::string() };
    // The first registered match wins, not the longest: with "a:" registered before "a:b:", the id
    // "a:b:1" goes to "a:" with the rest "b:1".
    for (auto const& [prefix, action] : registry->prefixes)
        if (id.starts_with(prefix))
            return std::pair { action, std::string(id.substr(prefix.size())) };
    return std::nullopt;
}

} // namespace

void install_desktop_events(shell::App const& app)
{
    (void)app.manage(std::make_shared<DesktopEvents>()); // a second install keeps the first
}

void register_menu_item(shell::App const& app, std::string id, MenuAction action)
{
    auto& registry = app.state<DesktopEvents>();
    std::lock_guard lock(registry.mutex);
    (void)registry.items.try_emplace(std::move(id), std::move(action));
}

void register_menu_prefix(shell::App const& app, std::string prefix, MenuAction action)
{
    auto& registry = app.state<DesktopEvents>();
    std::lock_guard lock(registry.mutex);
    for (auto const& known : registry.prefixes)
        if (known.first == prefix)
            return;
    registry.prefixes.emplace_back(std::move(prefix), std::move(action));
}

void register_shortcut(shell::App const& app, shell::Shortcut shortcut, DesktopAction on_press)
{
    auto& registry = app.state<DesktopEvents>();
    std::lock_guard lock(registry.mutex);
    // As with prefixes, the first action for a shortcut stays and a later one is dropped silently.
    for (auto const& known : registry.shortcuts)
        if (known.first == shortcut)
            return;
    registry.shortcuts.emplace_back(std::move(shortcut), std::move(on_press));
}

void register_second_start(shell::App const& app, DesktopAction action)
{
    auto& registry = app.state<DesktopEvents>();
    std::lock_guard lock(registry.mutex);
    // No duplicate check here: each action added is kept, and all of them are queued on a second
    // start.
    registry.second_start.push_back(std::move(action));
}

bool run_menu_item(shell::App const& app, std::string_view id)
{
    auto found = find_menu_action(app, id);
    if (!found)
        return false;
    found->first(app, found->second);
    return true;
}

std::vector<shell::Shortcut> registered_shortcuts(shell::App const& app)
{
    std::vector<shell::Shortcut> shortcuts;
    if (auto* registry = events(app)) {
        std::lock_guard lock(registry->mutex);
        for (auto const& known : registry->shortcuts)
            shortcuts.push_back(known.first);
    }
    return shortcuts;
}

void on_menu_event(shell::App const& app, std::string const& item_id)
{
    // Decided here from the id alone; an id nobody registered does nothing.
    auto found = find_menu_action(app, item_id);
    if (!found)
        return;
    // The job owns the rest as a string, since the action receives only a view and runs after this
    // handler may have returned.
    spawn_on_blocking_pool(
        app, [action = std::move(found->first), rest = std::move(found->second)](shell::App const& job_app) {
            action(job_app, rest);
        });
}

void on_global_shortcut(shell::App const& app, shell::Shortcut const& shortcut, shell::ShortcutState state)
{
    auto* registry = events(app);
    // Only the press counts, so letting the keys go does not run the action again.
    if (state != shell::ShortcutState::pressed || !registry)
        return;
    std::lock_guard lock(registry->mutex);
    // Registration refuses equal shortcuts, so at most one entry matches. The job gets a copy of
    // the action, and the registry keeps its own for the next press.
    for (auto const& [known, action] : registry->shortcuts)
        if (known == shortcut)
            spawn_on_blocking_pool(app, action);
}

void on_second_instance(shell::App const& app, std::vector<std::string> const&, std::string const&)
{
    // The second start's arguments and working directory are ignored.
    auto* registry = events(app);
    if (!registry)
        return;
    std::lock_guard lock(registry->mutex);
    for (auto const& action : registry->second_start)
        spawn_on_blocking_pool(app, action);
}

} // namespace zelvo
