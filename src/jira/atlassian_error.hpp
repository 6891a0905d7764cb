#pragma once

// The error value of every Atlassian call of the Jira source, and what each
// asks of the program: the stored sign-in is unusable, or the MCP session
// ended and the call may be repeated once.

#include "hub/connector.hpp"

#include <optional>
#include <string>

namespace zelvo {

struct AtlassianError {
    std::string message; // shown to the user; never holds a token
    // The token endpoint's error word when it refused; none otherwise.
    std::optional<std::string> code;
    bool signed_out { false };
    bool retry { false };

    bool operator==(AtlassianError const&) const = default;
};

inline constexpr char const* atlassian_untrusted_text
    = "Atlassian sent Zelvo to an address it does not trust";
inline constexpr char const* atlassian_unreachable_text = "Atlassian could not be reached";
inline constexpr char const* atlassian_not_signed_in_text = "Not signed in to Atlassian";
inline constexpr char const* atlassian_signed_out_text = "Atlassian signed Zelvo out";
inline constexpr char const* atlassian_session_ended_text = "Atlassian ended the session";
inline constexpr char const* atlassian_rate_limited_text
    = "Atlassian is rate-limiting Zelvo; the next check will retry";
inline constexpr char const* atlassian_unexpected_text = "Atlassian returned an unexpected answer";
inline constexpr char const* sign_in_cancelled_text = "Sign-in cancelled";
inline constexpr char const* signed_out_text = "Signed out";

// An error with no code and both marks clear.
AtlassianError atlassian_failure(std::string message);
// An error that says the stored sign-in cannot be used.
AtlassianError atlassian_signed_out(std::string message);

// The token endpoint's words for a dead grant become "Atlassian signed Zelvo
// out" with the signed-out mark; any other error passes unchanged.
AtlassianError atlassian_token_error(AtlassianError error);
AtlassianError unexpected_answer_error();
AtlassianError sign_in_cancelled_error();

// "Atlassian answered <status>".
AtlassianError atlassian_status_error(int status);

// sign_in_again for an unusable sign-in, retry_later for the rest.
SourceError jira_source_error(AtlassianError const& error);

} // namespace zelvo
