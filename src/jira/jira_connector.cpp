#include "jira/jira_connector.hpp"

namespace zelvo {

JiraConnector::JiraConnector(std::string site, std::shared_ptr<TokenVault> vault,
    std::shared_ptr<HttpAgent> http, std::shared_ptr<MailSource> jira_mail)
    : m_site(std::move(site))
    , m_vault(std::move(vault))
    , m_http(std::move(http))
    , m_jira_mail(std::move(jira_mail))
{
}

std::expected<FetchOutcome, std::string> JiraConnector::fetch()
{
    return std::unexpected(std::string(not_available_text));
}

} // namespace zelvo
