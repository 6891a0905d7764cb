#include "app/bird_lines.hpp"

#include <memory>
#include <mutex>

namespace zelvo {

namespace {

struct BirdLines {
    std::mutex mutex;
    BubbleLine say;
};

BirdLines& lines(shell::App const& app)
{
    if (auto* registered = app.try_state<BirdLines>())
        return *registered;
    (void)app.manage(std::make_shared<BirdLines>()); // a racing first call keeps one of the two
    return app.state<BirdLines>();
}

} // namespace

void register_bubble_line(shell::App const& app, BubbleLine say)
{
    auto& registry = lines(app);
    std::lock_guard lock(registry.mutex);
    registry.say = std::move(say);
}

bool bubble_line_registered(shell::App const& app)
{
    auto& registry = lines(app);
    std::lock_guard lock(registry.mutex);
    return static_cast<bool>(registry.say);
}

void say_in_bubble(shell::App const& app, Shared& shared, std::string const& title, bool silent)
{
    BubbleLine say;
    {
        auto& registry = lines(app);
        std::lock_guard lock(registry.mutex);
        say = registry.say;
    }
    if (say)
        say(app, shared, title, silent);
}

} // namespace zelvo
