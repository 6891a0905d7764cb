#pragma once

// The reply scan: the user's last seven days of Slack searched for mentions
// and direct messages that wait for the user's answer. It runs on a thread of
// its own, at most once every ten minutes, started by a fetch; the next fetch
// hands over what it found. Only with the reply-scan switch on.

#include "app/source_item.hpp"
#include "slack/slack_account.hpp"

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zelvo {

inline constexpr int64_t slack_scan_every_ms = 600'000;
inline constexpr int64_t slack_scan_window_ms = 604'800'000;

// Shared by the connector and the scan thread; one lock guards all of it.
struct SlackReplyScan {
    std::mutex mutex;
    std::vector<SourceItem> items; // of the last scan that ended without a failure
    std::vector<std::string> answered; // "reply:" keys that scan found answered
    int64_t last_start { 0 };
    bool running { false };
    // The running or last scan; joined before the next starts and when the
    // scan goes (asked to stop first), so it never outlives the connector.
    std::jthread thread;
};

// Starts a scan unless one runs or the last began less than ten minutes ago.
void start_reply_scan(SlackAccount& account, std::string token, std::string user_id, SlackReplyScan& scan);

// The scan itself, on the caller's thread; publishes into `scan` and clears running.
void scan_slack_replies(std::stop_token const& stop, SlackAccount& account, std::string const& token,
    std::string const& user_id, SlackReplyScan& scan);

struct SlackSender {
    std::string name;
    std::optional<std::string> email;
    bool is_bot { false };

    bool operator==(SlackSender const&) const = default;
};
using SlackNames = std::unordered_map<std::string, SlackSender>;

enum class SlackReplyKind { mention, direct_message };

// "reply:<conversation>:<ts>"
std::string slack_reply_key(std::string const& conversation, std::string const& ts);

// The message text as a person reads it: mentions by name, links by label,
// entities undone, white space folded, secrets redacted.
std::string clean_slack_message(std::string const& text, SlackNames const& names);

// Appends the reply item for one message, unless the sender is a bot.
void build_slack_reply_item(std::vector<SourceItem>& items, SlackNames const& names,
    SlackSender const& sender, std::string const& conversation, std::string const& ts,
    std::string const& text, std::optional<std::string> const& permalink, SlackReplyKind kind);

// Some message of `messages` is the user's and later than `ts`.
bool slack_replied_after(nlohmann::json const& messages, std::string const& user_id, std::string const& ts);

// A message a person wrote: a text ts, no subtype, no bot id.
bool is_person_message(nlohmann::json const& message);

// The text when it has at most `count` characters, else its first count - 3
// with trailing white space removed and "..." after them.
std::string cut_with_ellipsis(std::string const& text, std::size_t count);

} // namespace zelvo
