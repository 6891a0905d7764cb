#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The link in its normalised form when `text` is an https link to a Slack
// message (slack.com or any subdomain of it); absent otherwise.
std::optional<std::string> is_slack_permalink(std::string_view text);

} // namespace zelvo
