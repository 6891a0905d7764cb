#pragma once

// The error value of every Slack call, and what each of Slack's words asks of
// the program: sign in again, drop the change, or try again later.

#include "hub/connector.hpp"

#include <optional>
#include <string>

namespace zelvo {

struct SlackError {
    std::string message; // shown to the user and logged; never holds a token
    // Slack's word for a refused call, or "not_authed" when no usable sign-in
    // is stored; none for the network, rate limiting and a vault write.
    std::optional<std::string> code;

    bool operator==(SlackError const&) const = default;
};

inline constexpr char const* slack_not_signed_in_text = "Not signed in to Slack";
inline constexpr char const* slack_unreachable_text = "Slack could not be reached";
inline constexpr char const* slack_rate_limited_text
    = "Slack is rate-limiting Zelvo; the next check will retry";

SlackError slack_not_signed_in();

// The words with which Slack says the sign-in is dead: the stored one goes.
bool ends_slack_sign_in(std::optional<std::string> const& code);

// sign_in_again for the words that end the sign-in, give_up for the words
// with which Slack refuses a change for good, retry_later for the rest.
FailureKind slack_failure_kind(SlackError const& error);

SourceError slack_source_error(SlackError const& error);
ChangeError slack_change_error(SlackError const& error);

} // namespace zelvo
