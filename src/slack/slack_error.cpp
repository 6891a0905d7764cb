#include "slack/slack_error.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace zelvo {

namespace {

// "invalid_grant" is what an OAuth server says of a dead refresh token;
// Slack uses it beside its own word.
constexpr std::array<std::string_view, 6> sign_in_ending_words {
    "not_authed",
    "invalid_auth",
    "token_revoked",
    "account_inactive",
    "invalid_refresh_token",
    "invalid_grant",
};

// Refusals of a change that no retry can turn.
constexpr std::array<std::string_view, 10> permanent_refusals {
    "missing_scope",
    "todo_not_found",
    "invalid_todo_id",
    "invalid_arg_name",
    "invalid_arguments",
    "title_not_editable",
    "no_fields_to_update",
    "not_allowed_token_type",
    "enterprise_is_restricted",
    "salesforce_task_not_editable",
};

template<std::size_t N>
bool listed(std::array<std::string_view, N> const& words, std::optional<std::string> const& code)
{
    return code && std::ranges::find(words, *code) != words.end();
}

} // namespace

SlackError slack_not_signed_in()
{
    return { slack_not_signed_in_text, std::string("not_authed") };
}

bool ends_slack_sign_in(std::optional<std::string> const& code)
{
    return listed(sign_in_ending_words, code);
}

FailureKind slack_failure_kind(SlackError const& error)
{
    if (ends_slack_sign_in(error.code))
        return FailureKind::sign_in_again;
    if (listed(permanent_refusals, error.code))
        return FailureKind::give_up;
    return FailureKind::retry_later;
}

SourceError slack_source_error(SlackError const& error)
{
    return { slack_failure_kind(error), error.message };
}

ChangeError slack_change_error(SlackError const& error)
{
    return { error.message, error.code, slack_failure_kind(error) };
}

} // namespace zelvo
