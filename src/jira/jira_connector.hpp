#pragma once

// The Jira source, which also holds the mail source of the tracker's
// notification mail. Signing in and reading Jira are not built yet: it is
// never ready.

#include "hub/connector.hpp"
#include "hub/http_transport.hpp"
#include "hub/source_callbacks.hpp"
#include "hub/token_vault.hpp"
#include "mail/mail_source.hpp"

#include <memory>
#include <string>

namespace zelvo {

class JiraConnector final : public Connector {
public:
    JiraConnector(std::string site, std::shared_ptr<TokenVault> vault, HttpSend http,
        std::shared_ptr<MailSource> jira_mail, JiraCallbacks callbacks);

    std::string id() const override { return "jira"; }
    std::string label() const override { return "Jira"; }
    bool is_ready() const override { return false; }
    ConnectorStatus status() const override { return not_available_status(); }
    [[nodiscard]] std::expected<FetchOutcome, SourceError> fetch() override;
    bool can_sign_in() const override { return true; }

    MailSource const& jira_mail() const { return *m_jira_mail; }

private:
    std::string m_site;
    std::shared_ptr<TokenVault> m_vault;
    HttpSend m_http;
    std::shared_ptr<MailSource> m_jira_mail;
    JiraCallbacks m_callbacks;
};

} // namespace zelvo
