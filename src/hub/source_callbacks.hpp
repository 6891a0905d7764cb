#pragma once

// The calls through which the sources and the AI reader reach the program's
// state: one record per holder, each holder getting exactly its own calls.
// Every call but `open_in_browser` and `mail_enabled_in` takes the `Shared`
// lock at its start, does all its work under it (statements and saves
// included) and lets it go before it returns; so a holder calls them only
// while it holds no `Shared` lock, and a function handed to
// `update_jira_seen` or `with_store` runs under the lock and calls no other.
//
// The calls hold the application handle. A source's late fetch may outlive
// the application (its thread is never joined); its calls then do nothing
// and answer empty.

#include "reader/reader_callbacks.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// Opens an https link without user name or password in the browser; drops
// any other text, and a failure to open, without a word.
using OpenInBrowser = std::function<void(std::string const& url)>;
using SourceIds = std::function<std::vector<std::string>()>;

struct JiraCallbacks {
    OpenInBrowser open_in_browser;
    SourceIds open_jira_keys;
    // The values of the active "mute-jira" rules, in rule order.
    std::function<std::vector<std::string>()> muted_jira_projects;
};

struct MailCallbacks {
    // Edits a copy of the stored "jiraSeen" object; saves only when it changed.
    std::function<void(std::function<void(nlohmann::json& seen)> const& edit)> update_jira_seen;
    std::function<bool(std::string const& mail_id, int64_t received_at)> deliverables_mail_seen;
    // With mail reading on: where reading mail starts (Unix ms); else none.
    std::function<std::optional<int64_t>()> mail_since;
    std::function<bool()> outlook_enabled;
    SourceIds open_outlook_reply_ids;
    // An active priority rule names the sender; the match is not counted.
    std::function<bool(std::string const& sender)> matches_priority_sender;
    // The AI reader judged this mail a task (or one to review).
    std::function<bool(std::string const& mail_id)> mail_verdict_is_task;
};

JiraCallbacks jira_callbacks(shell::App const& app);
MailCallbacks mail_callbacks(shell::App const& app);
ReaderCallbacks reader_callbacks(shell::App const& app);

class AppAnchor;
// The pieces a source feature makes its own calls of: the open reply
// threads of a source, and the browser opener above.
SourceIds reply_ids(std::shared_ptr<AppAnchor> anchor, std::string source);
OpenInBrowser browser_opener(std::shared_ptr<AppAnchor> anchor);

} // namespace zelvo
