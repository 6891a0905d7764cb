#pragma once

// The mail sources on the hub: one connector per kind of mail ("outlook":
// flagged mail and reply threads; "deliverables": the weekly table;
// "jira-mail": the tracker's notification mail, held by the Jira source;
// "mail": new mail for the AI reader), all over the one pipeline. They read
// the user's Maildir on this computer; nothing signs in.

#include "hub/connector.hpp"
#include "mail/mail_pipeline.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

namespace zelvo {

inline constexpr int mail_only_max = 150;

class MailSource final : public Connector {
public:
    MailSource(std::shared_ptr<MailPipeline> pipeline, std::string id);

    // "jira" for the tracker's mail, else the kind.
    std::string id() const override;
    std::string label() const override;
    ConnectorStatus status() const override;
    [[nodiscard]] std::expected<FetchOutcome, SourceError> fetch() override;
    void force_fetch() override;

    MailPipeline& pipeline() const { return *m_pipeline; }
    std::string const& kind() const { return m_kind; }

private:
    ScriptReadCache& cache() const;
    std::expected<FetchOutcome, std::string> read();
    std::expected<FetchOutcome, std::string> read_new_mail();

    std::shared_ptr<MailPipeline> m_pipeline;
    std::string m_kind;
};

// The mail-only read's mails that go to the AI reader, in order: with an id,
// not the Deliverables mail, not flagged (`flagged_ids`), not from an address
// at the tracker's site itself.
std::vector<nlohmann::json> mails_for_reader(MailPipeline const& pipeline, nlohmann::json const& mails,
    std::unordered_set<std::string> const& flagged_ids);

} // namespace zelvo
