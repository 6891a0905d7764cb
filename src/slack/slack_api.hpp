#pragma once

// Slack's Web API: every method is one form POST to https://slack.com/api/
// with the user's token as the Bearer token; Slack answers 200 with
// {"ok": true, ...} or {"ok": false, "error": word}, and 429 with
// Retry-After when it limits the rate.

#include "hub/http_transport.hpp"
#include "slack/slack_error.hpp"
#include "text/form_encoding.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The chat service's web host: the Web API, the sign-in page and every permalink.
inline constexpr char const* slack_web_host = "slack.com";

// When Slack asked us to stay away (Retry-After), shared by every call of one
// account: until then calls fail at once without reaching Slack.
struct SlackRateGate {
    std::atomic<int64_t> closed_until { 0 }; // Unix ms
};

// The longest pause a Retry-After may ask for; a longer one is held to it.
inline constexpr int64_t slack_longest_pause_ms = 3'600'000;

// The answer's JSON object when its "ok" is JSON true; otherwise the error:
// "Slack could not be reached" for the network, the rate-limiting text for
// 429 (and while the gate is closed), else "Slack <method> failed: <word>"
// with Slack's word (or "unknown") as its code.
[[nodiscard]] std::expected<nlohmann::json, SlackError> call_slack_api(HttpSend const& http,
    std::string_view method, FormPairs const& params, std::optional<std::string> const& token,
    SlackRateGate* gate = nullptr);

// A JSON number as Unix ms: fractions cut, held at the 64-bit limits; 0 for
// anything else.
int64_t slack_millis(nlohmann::json const& value);

// The member `key` of an object when it is text.
std::optional<std::string> slack_text(nlohmann::json const& object, std::string_view key);

} // namespace zelvo
