/*
 * Builds the Jira connector from the installation's hosts, the hub's vault and transport and the
 * tracker's mail, then registers it with the hub.
 */
#include "jira/install.hpp"

#include "hub/hub.hpp"
#include "hub/install.hpp"
#include "hub/source_callbacks.hpp"
#include "jira/jira_connector.hpp"
#include "mail/install.hpp"

namespace zelvo {

std::expected<void, std::string> install_jira(shell::App const& app, FeatureSetup const& setup)
{
    auto& hub = hub_state(app);
    add_connector(app,
        std::make_shared<JiraConnector>(setup.installation.tracker_site,
            AtlassianHosts { setup.installation.atlassian_mcp_host, setup.installation.atlassian_auth_host },
            hub.vault, hub.http, app.state<MailSources>().tracker_mail, jira_callbacks(app)));
    // No step above hands back an error, so the answer is success.
    return {};
}

} // namespace zelvo
