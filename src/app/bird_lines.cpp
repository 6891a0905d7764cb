/*
 * Stores one callable with the application under a private tag type and passes each line to it;
 * while none is registered, a line is dropped without an error.
 */
#include "app/bird_lines.hpp"

#include "app/registered.hpp"

namespace zelvo {

namespace {

struct BubbleLineSlot;

} // namespace

void register_bubble_line(shell::App const& app, BubbleLine say)
{
    set_registered<BubbleLineSlot>(app, std::move(say));
}

bool bubble_line_registered(shell::App const& app)
{
    return static_cast<bool>(registered<BubbleLineSlot, BubbleLine>(app));
}

void say_in_bubble(shell::App const& app, Shared& shared, std::string const& title, bool silent)
{
    if (auto say = registered<BubbleLineSlot, BubbleLine>(app))
        say(app, shared, title, silent);
}

} // namespace zelvo
