/*
 * Registers the Slack source: adds the step that hands long texts to the reader after a sync pass,
 * then a connector built on the hub's vault and HTTP client.
 */
#include "slack/install.hpp"

#include "hub/hub.hpp"
#include "hub/install.hpp"
#include "slack/reader_texts.hpp"
#include "slack/slack_callbacks.hpp"
#include "slack/slack_connector.hpp"

namespace zelvo {

std::expected<void, std::string> install_slack(shell::App const& app, FeatureSetup const& setup)
{
    auto& hub = hub_state(app);
    hub.after_pass.push_back(hand_slack_texts_to_reader);
    add_connector(app,
        std::make_shared<SlackConnector>(
            setup.installation.slack_client_id, hub.vault, hub.http, slack_callbacks(app)));
    return {};
}

} // namespace zelvo
