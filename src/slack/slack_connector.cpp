#include "slack/slack_connector.hpp"

namespace zelvo {

SlackConnector::SlackConnector(
    std::string client_id, std::shared_ptr<TokenVault> vault, HttpSend http, SlackCallbacks callbacks)
    : m_client_id(std::move(client_id))
    , m_vault(std::move(vault))
    , m_http(std::move(http))
    , m_callbacks(std::move(callbacks))
{
}

std::expected<FetchOutcome, SourceError> SlackConnector::fetch()
{
    return std::unexpected(SourceError { FailureKind::retry_later, not_available_text });
}

} // namespace zelvo
