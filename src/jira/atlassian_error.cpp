/*
 * Builds the error values of the Atlassian calls and translates them for the hub. The factories
 * set the marks, atlassian_token_error turns certain refusals into a signed-out error, and
 * jira_source_error reduces the result to a failure kind and a message.
 */
#include "jira/atlassian_error.hpp"

#include <fmt/format.h>

namespace zelvo {

AtlassianError atlassian_failure(std::string message)
{
    return { std::move(message), std::nullopt, false, false };
}

AtlassianError atlassian_signed_out(std::string message)
{
    return { std::move(message), std::nullopt, true, false };
}

AtlassianError atlassian_token_error(AtlassianError error)
{
    // An error without a code equals none of these words and passes through. A match replaces the
    // message and drops the code.
    if (error.code == "unauthorized_client" || error.code == "invalid_client"
        || error.code == "invalid_grant")
        return atlassian_signed_out(atlassian_signed_out_text);
    return error;
}

AtlassianError unexpected_answer_error()
{
    return atlassian_failure(atlassian_unexpected_text);
}

AtlassianError sign_in_cancelled_error()
{
    return atlassian_failure(sign_in_cancelled_text);
}

AtlassianError atlassian_status_error(int status)
{
    return atlassian_failure(fmt::format("Atlassian answered {}", status));
}

SourceError jira_source_error(AtlassianError const& error)
{
    return { error.signed_out ? FailureKind::sign_in_again : FailureKind::retry_later, error.message };
}

} // namespace zelvo
