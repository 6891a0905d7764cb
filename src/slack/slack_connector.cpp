#include "slack/slack_connector.hpp"

namespace zelvo {

SlackConnector::SlackConnector(
    std::string client_id, std::shared_ptr<TokenVault> vault, std::shared_ptr<HttpAgent> http)
    : m_client_id(std::move(client_id))
    , m_vault(std::move(vault))
    , m_http(std::move(http))
{
}

std::expected<FetchOutcome, std::string> SlackConnector::fetch()
{
    return std::unexpected(std::string(not_available_text));
}

} // namespace zelvo
