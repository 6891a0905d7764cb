#pragma once

// The mail side of the sources: one pipeline over the mail client, shared by
// one connector per kind of mail ("outlook", "jira-mail", "deliverables",
// "mail"). Reading mail is not built yet: every mail source is never ready.

#include "hub/connector.hpp"
#include "hub/source_callbacks.hpp"
#include "mail/outlook_reader.hpp"

#include <memory>
#include <string>

namespace zelvo {

struct MailPipeline {
    std::string tracker_site;
    std::string deliverables_sender;
    std::string deliverables_subject;
    std::string deliverables_column;
    std::shared_ptr<OutlookReader> reader;
    MailCallbacks callbacks;
};

class MailSource final : public Connector {
public:
    MailSource(std::shared_ptr<MailPipeline> pipeline, std::string id);

    std::string id() const override { return m_id; }
    std::string label() const override;
    bool is_ready() const override { return false; }
    ConnectorStatus status() const override { return not_available_status(); }
    [[nodiscard]] std::expected<FetchOutcome, SourceError> fetch() override;

    MailPipeline const& pipeline() const { return *m_pipeline; }

private:
    std::shared_ptr<MailPipeline> m_pipeline;
    std::string m_id;
};

} // namespace zelvo
