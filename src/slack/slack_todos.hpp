#pragma once

// The user's Slack to-dos as task items, and the completion check that tells
// which open Slack tasks were finished at Slack.

#include "app/source_item.hpp"
#include "slack/slack_account.hpp"

#include <expected>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace zelvo {

// A listing stops once it holds this many to-dos.
inline constexpr std::size_t slack_todo_limit = 2000;
// The completion check reads at most this many pages of completed to-dos.
inline constexpr int slack_completed_pages = 4;

// The to-dos of one status ("pending", "snoozed", "completed"), page by page
// (50 a page) in the order Slack gives them.
[[nodiscard]] std::expected<std::vector<nlohmann::json>, SlackError> list_slack_todos(
    SlackAccount& account, std::string const& token, std::string const& status);

// Which of `wanted` Slack lists among the first pages of completed to-dos,
// in the order found; stops early once all are found.
[[nodiscard]] std::expected<std::vector<std::string>, SlackError> find_completed_todos(
    SlackAccount& account, std::string const& token, std::set<std::string> wanted);

// The to-do's id as the task's source id: its text, or a number's decimal
// text; none for anything else.
std::optional<std::string> slack_todo_id(nlohmann::json const& todo);

// The task item of one to-do with an id: title (else "Slack to-do"), and its
// permalink as the link when it is an https link to Slack.
SourceItem slack_todo_item(nlohmann::json const& todo, std::string id);

} // namespace zelvo
