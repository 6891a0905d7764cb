#include "app/setting_setters.hpp"

#include <memory>
#include <mutex>

namespace zelvo {

namespace {

struct SetterRegistry {
    std::mutex mutex;
    SettingSetters setters;
};

SetterRegistry& registry(shell::App const& app)
{
    if (auto* registered = app.try_state<SetterRegistry>())
        return *registered;
    (void)app.manage(std::make_shared<SetterRegistry>()); // a racing first call keeps one of the two
    return app.state<SetterRegistry>();
}

template<typename Setter> void keep(Setter& kept, Setter& given)
{
    if (given)
        kept = std::move(given);
}

} // namespace

void register_setting_setters(shell::App const& app, SettingSetters setters)
{
    auto& setters_of = registry(app);
    std::lock_guard lock(setters_of.mutex);
    auto& kept = setters_of.setters;
    keep(kept.colorway, setters.colorway);
    keep(kept.mascot_size, setters.mascot_size);
    keep(kept.allow_capture, setters.allow_capture);
    keep(kept.theme, setters.theme);
    keep(kept.reset_position, setters.reset_position);
    keep(kept.start_at_login, setters.start_at_login);
}

SettingSetters setting_setters(shell::App const& app)
{
    auto& setters_of = registry(app);
    std::lock_guard lock(setters_of.mutex);
    return setters_of.setters;
}

} // namespace zelvo
