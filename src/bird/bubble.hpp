#pragma once

// The speech bubble: a small transparent window beside the bird that shows one
// line at a time. Where it stands, the line's course through the bubble page
// (prepare, measure, reveal) and its hide are all tied to a token that every
// hide renews, so a page still busy with an older line is ignored. Every
// operation but the channels' registration expects the caller to hold the
// shared lock.

#include "app/desktop_geometry.hpp"
#include "app/shared.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view bubble_label = "bubble";

// Where the bubble goes, physical pixels: on the side of the bird that has
// room, on the bird's display.
struct BubblePlacement {
    std::string side; // "right" or "left" of the bird
    double x { 0 };
    double width { 0 };
    Monitor work_area; // the bird's display
    double anchor_y { 0 }; // the bubble's top is derived from this line
    double scale { 1 };
};

// None when the bird window cannot be measured or no display holds its centre.
std::optional<BubblePlacement> place_bubble(shell::App const& app);

// The scripts the back end runs in the bubble page.
std::string prepare_script(std::string const& title, std::string_view side, uint64_t token);
std::string reveal_script(std::string const& title, uint64_t token);

// A new token, no line waiting, the window hidden.
void hide_bubble(shell::App const& app, Shared& shared);

// Starts a line: hides the bubble, keeps the title, sizes the window beside
// the bird (creating it on first use) and prepares the line now or once the
// page is ready. No placement: the line is not shown.
void start_bubble_line(shell::App const& app, Shared& shared, std::string const& title);

// The bubble's page command and its channels.
void register_bubble_channels(shell::App const& app);

} // namespace zelvo
