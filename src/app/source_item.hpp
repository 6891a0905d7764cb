#pragma once

// One item a source holds for the user, in the task's own terms: what every
// source (mail, Slack, Jira, the AI reader's verdicts, the Deliverables
// review) hands to the hub's ingest, which alone turns items into tasks. It
// sits below the features because the AI reader makes items and sits below
// the hub.

#include "store/task.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

// Nothing here is cleaned yet: the ingest cleans and cuts every text. An
// absent value and an empty text mean the same, nothing to say.
struct SourceItem {
    std::string source; // the source's id, e.g. "slack"
    std::optional<std::string> source_id; // the item's id at the source; none: a new task every time
    std::optional<std::string> group; // "tasks", "reply", "weekly" or "suggested"; else "tasks"
    std::string title;
    std::optional<std::string> url; // kept only when it is an https link
    std::optional<std::string> reason; // why the item is a task
    std::optional<std::string> sender;
    std::optional<std::string> source_text;
    std::optional<OpenRef> open_ref;
    std::optional<std::string> parent_id; // the task this item is a sub-item of
    int64_t arrived_at { 0 }; // Unix ms: a later message reopens an answered reply thread
    bool priority { false };
    bool promote { false }; // moves an open suggestion into "tasks"

    bool operator==(SourceItem const&) const = default;
};

} // namespace zelvo
