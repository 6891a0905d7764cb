/*
 * Builds the Slack source's callbacks around one anchor of the app; the to-dos to recheck are
 * worked out anew on each call.
 */
#include "slack/slack_callbacks.hpp"

#include "hub/app_anchor.hpp"
#include "hub/outbox.hpp"

namespace zelvo {

SlackCallbacks slack_callbacks(shell::App const& app)
{
    auto anchor = anchor_of(app);
    SlackCallbacks callbacks;
    callbacks.open_in_browser = browser_opener(anchor);
    callbacks.slack_todos_to_recheck = [anchor] {
        return locked(anchor, std::vector<std::string>(), [](shell::App const&, Shared& shared) {
            auto& store = shared.store;
            return open_source_ids(store, "slack", [&](std::string const& id) {
                // A to-do with a queued change is skipped, so Slack's older state cannot overrule
                // it.
                return !is_reply_id(id) && !has_outbox_row(store.connection, "slack", id);
            });
        });
    };
    callbacks.open_slack_reply_ids = reply_ids(anchor, "slack");
    return callbacks;
}

} // namespace zelvo
