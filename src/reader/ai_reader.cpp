/*
 * Sorts a waiting message by its sender's role and holds the fixed values the reader is built
 * from.
 */
#include "reader/ai_reader.hpp"

namespace zelvo {

std::string_view batch_class(ReaderItem const& item)
{
    if (item.sender_role == "external")
        return "outside";
    if (item.sender_role == "slack")
        return "slack";
    // Takes "me", "PM" and "colleague", and also an empty or unknown role.
    return "inside";
}

AiReader::AiReader(std::vector<std::string> project_managers, std::string mail_domain, std::string employer,
    std::shared_ptr<ClaudeRunner> runner, int64_t reading_delay_ms)
    : m_project_managers(std::move(project_managers))
    , m_mail_domain(std::move(mail_domain))
    , m_employer(std::move(employer))
    , m_runner(std::move(runner))
    , m_reading_delay_ms(reading_delay_ms)
{
}

} // namespace zelvo
