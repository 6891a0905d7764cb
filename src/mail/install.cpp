/*
 * Builds one OutlookReader and one MailPipeline and shares both by pointer, so that the
 * connectors, the hub state and the managed MailSources work on the same two objects. The reader
 * comes first because the pipeline is built around it.
 */
#include "mail/install.hpp"

#include "hub/hub.hpp"
#include "hub/install.hpp"
#include "hub/source_callbacks.hpp"
#include "os/resources.hpp"

namespace zelvo {

std::expected<void, std::string> install_mail(shell::App const& app, FeatureSetup const& setup)
{
    auto const& installation = setup.installation;
    auto outlook = std::make_shared<OutlookReader>(OutlookReader { resource_path("outlook-read.ps1") });
    auto pipeline = std::make_shared<MailPipeline>(MailPipeline { installation.tracker_site,
        installation.deliverables_sender, installation.deliverables_subject, installation.deliverables_column,
        outlook, mail_callbacks(app) });
    // The hub opens mail through the reader the pipeline holds, with the same program and
    // deadline.
    hub_state(app).shell = outlook;
    add_connector(app, std::make_shared<MailSource>(pipeline, "outlook"));
    add_connector(app, std::make_shared<MailSource>(pipeline, "deliverables"));
    add_connector(app, std::make_shared<MailSource>(pipeline, "mail"));
    (void)app.manage(std::make_shared<MailSources>(
        MailSources { pipeline, std::make_shared<MailSource>(pipeline, "jira-mail") })); // installed once
    return {};
}

} // namespace zelvo
