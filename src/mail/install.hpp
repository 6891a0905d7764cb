#pragma once

// The mail feature installs itself: one pipeline over the mail-reader helper
// and the hub's three mail sources ("outlook", "deliverables", "mail"); the
// tracker's mail ("jira-mail") waits here for the Jira source.

#include "app/feature_setup.hpp"
#include "mail/mail_source.hpp"

#include <memory>

namespace zelvo {

struct MailSources {
    std::shared_ptr<MailPipeline> pipeline;
    std::shared_ptr<MailSource> tracker_mail;
};

[[nodiscard]] std::expected<void, std::string> install_mail(shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
