#pragma once

// The Slack source. Signing in and reading Slack are not built yet: it is
// never ready.

#include "hub/connector.hpp"
#include "hub/http_transport.hpp"
#include "hub/source_callbacks.hpp"
#include "hub/token_vault.hpp"

#include <memory>
#include <string>

namespace zelvo {

class SlackConnector final : public Connector {
public:
    SlackConnector(
        std::string client_id, std::shared_ptr<TokenVault> vault, HttpSend http, SlackCallbacks callbacks);

    std::string id() const override { return "slack"; }
    std::string label() const override { return "Slack"; }
    bool is_ready() const override { return false; }
    ConnectorStatus status() const override { return not_available_status(); }
    [[nodiscard]] std::expected<FetchOutcome, SourceError> fetch() override;
    bool can_sign_in() const override { return true; }
    bool takes_changes() const override { return true; }

private:
    std::string m_client_id;
    std::shared_ptr<TokenVault> m_vault;
    HttpSend m_http;
    SlackCallbacks m_callbacks;
};

} // namespace zelvo
