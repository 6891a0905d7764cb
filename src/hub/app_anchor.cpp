/*
 * Gives each application one anchor, kept in its managed state and released at teardown.
 */
#include "hub/app_anchor.hpp"

namespace zelvo {

namespace {

struct AnchorHolder {
    std::shared_ptr<AppAnchor> anchor;
};

} // namespace

std::shared_ptr<AppAnchor> anchor_of(shell::App const& app)
{
    if (auto* holder = app.try_state<AnchorHolder>())
        return holder->anchor;
    auto anchor = std::make_shared<AppAnchor>(app);
    // Only the call that places its holder registers the release; a call that loses this race
    // returns the winner's anchor below.
    if (app.manage(std::make_shared<AnchorHolder>(AnchorHolder { anchor })))
        app.at_teardown([anchor] { anchor->release(); });
    return app.state<AnchorHolder>().anchor;
}

bool is_reply_id(std::string const& id)
{
    return id.starts_with("reply:");
}

} // namespace zelvo
