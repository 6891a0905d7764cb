/*
 * Connects the panel's settings channels to the functions that change the bird's looks and place.
 * Each channel with a value names a reader, which turns the JSON into a typed argument, and a
 * handler, which passes it to one setter and answers null. Names and ranges are not checked here.
 */
#include "bird/settings_channels.hpp"

#include "app/page_channels.hpp"
#include "bird/appearance.hpp"
#include "bird/bird_position.hpp"
#include "panel/channel_args.hpp"
#include "panel/dispatcher.hpp"
#include "store/numbers.hpp"

namespace zelvo {

namespace {

using nlohmann::json;

// Any JSON number, truncated toward zero and held at the 64-bit limits; else 0.
int64_t size_argument(json const& arg)
{
    // The text "112" is not a JSON number, so it gives 0, which goes on to set_mascot_size like
    // any other size.
    return arg.is_number() ? saturating_int64(arg.get<double>()) : 0;
}

bool is_true(json const& arg)
{
    // The type is tested first, as get would throw on another one. So 1 or "true" counts as false
    // and turns screenshots off.
    return arg.is_boolean() && arg.get<bool>();
}

} // namespace

void register_bird_settings_channels(shell::App const& app)
{
    register_held_channel(app, panel_command, "settings:colorway", json_to_string,
        [](shell::App const& app, Shared& shared, std::string const& colorway) -> ChannelAnswer {
            set_colorway(app, shared, colorway);
            return nullptr;
        });
    register_held_channel(app, panel_command, "settings:mascotSize", size_argument,
        [](shell::App const& app, Shared& shared, int64_t size) -> ChannelAnswer {
            set_mascot_size(app, shared, size);
            return nullptr;
        });
    register_held_channel(app, panel_command, "settings:allowCapture", is_true,
        [](shell::App const& app, Shared& shared, bool allow) -> ChannelAnswer {
            set_allow_capture(app, shared, allow);
            return nullptr;
        });
    register_held_channel(app, panel_command, "settings:theme", json_to_string,
        [](shell::App const& app, Shared& shared, std::string const& theme) -> ChannelAnswer {
            set_theme(app, shared, theme);
            return nullptr;
        });
    // Needs no reader, since a reset takes no value; the handler ignores the JSON it is given.
    register_held_channel(app, panel_command, "settings:resetPosition",
        [](shell::App const& app, Shared& shared, json const&) -> ChannelAnswer {
            reset_avatar_position(app, shared);
            return nullptr;
        });
}

} // namespace zelvo
