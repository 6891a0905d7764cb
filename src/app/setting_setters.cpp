/*
 * Collects setting setters from several features into one set in an application slot, and hands
 * out copies of it. Features may register in turn, each with only part of the set.
 */
#include "app/setting_setters.hpp"

#include "app/registered.hpp"

namespace zelvo {

namespace {

struct SettersSlot;

template<typename Setter> void keep(Setter& kept, Setter& given)
{
    if (given)
        kept = std::move(given);
}

} // namespace

void register_setting_setters(shell::App const& app, SettingSetters setters)
{
    // Edits the kept set in place under the slot's lock: registering only a theme setter after a
    // colorway one leaves both.
    change_registered<SettersSlot, SettingSetters>(app, [&](SettingSetters& kept) {
        keep(kept.colorway, setters.colorway);
        keep(kept.mascot_size, setters.mascot_size);
        keep(kept.allow_capture, setters.allow_capture);
        keep(kept.theme, setters.theme);
        keep(kept.reset_position, setters.reset_position);
        keep(kept.start_at_login, setters.start_at_login);
    });
}

SettingSetters setting_setters(shell::App const& app)
{
    return registered<SettersSlot, SettingSetters>(app);
}

} // namespace zelvo
