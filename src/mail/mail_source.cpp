/*
 * Gives the mail connectors their labels and a fetch that touches no mail: it answers retry_later
 * at once, whatever the id. An id that label() does not list gets the label of "mail".
 */
#include "mail/mail_source.hpp"

namespace zelvo {

MailSource::MailSource(std::shared_ptr<MailPipeline> pipeline, std::string id)
    : m_pipeline(std::move(pipeline))
    , m_id(std::move(id))
{
}

std::string MailSource::label() const
{
    if (m_id == "outlook")
        return "Outlook";
    if (m_id == "deliverables")
        return "Deliverables email";
    if (m_id == "jira-mail")
        return "Jira";
    return "Mail read by Claude";
}

std::expected<FetchOutcome, SourceError> MailSource::fetch()
{
    return std::unexpected(SourceError { FailureKind::retry_later, not_available_text });
}

} // namespace zelvo
