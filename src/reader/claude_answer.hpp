#pragma once

// Reading what the Claude Code tool printed: the sign-in check's status and
// the judging call's JSON answer. Any bytes may come; none crash or throw.

#include "reader/claude_runner.hpp"

#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view claude_signed_out_text
    = "Claude is not signed in with your Claude subscription";
inline constexpr std::string_view claude_usage_limit_text
    = "Claude usage limit reached; reading resumes later";

// Whether `auth status` says the tool is signed in with a Claude subscription.
bool signed_in_with_subscription(std::string_view output);

struct ClaudeAnswer {
    nlohmann::json structured_output; // an object
    int64_t input_tokens { 0 };
    int64_t output_tokens { 0 };
};

// The judging call's answer, or why it is none.
std::expected<ClaudeAnswer, ClaudeFailure> read_claude_answer(std::string_view output);

// The answer's verdicts accepted for the batch's ids: objects with a known id
// (the first of an id wins), a boolean is_task and a number confidence.
std::vector<nlohmann::json> accepted_verdicts(
    nlohmann::json const& structured_output, std::size_t batch_size, std::vector<std::size_t>& positions);

} // namespace zelvo
