#pragma once

// The Slack source's calls into the program's state, as hub/source_callbacks.hpp
// describes them: each takes the `Shared` lock itself.

#include "hub/source_callbacks.hpp"
#include "shell/app.hpp"

namespace zelvo {

struct SlackCallbacks {
    OpenInBrowser open_in_browser;
    // The open Slack to-dos (not reply threads) with no change waiting in the
    // outbox, whose state Slack should be asked for again.
    SourceIds slack_todos_to_recheck;
    SourceIds open_slack_reply_ids;
};

SlackCallbacks slack_callbacks(shell::App const& app);

} // namespace zelvo
