#include "jira/jira_connector.hpp"

namespace zelvo {

JiraConnector::JiraConnector(std::string site, std::shared_ptr<TokenVault> vault, HttpSend http,
    std::shared_ptr<MailSource> jira_mail, JiraCallbacks callbacks)
    : m_site(std::move(site))
    , m_vault(std::move(vault))
    , m_http(std::move(http))
    , m_jira_mail(std::move(jira_mail))
    , m_callbacks(std::move(callbacks))
{
}

std::expected<FetchOutcome, SourceError> JiraConnector::fetch()
{
    return std::unexpected(SourceError { FailureKind::retry_later, not_available_text });
}

} // namespace zelvo
