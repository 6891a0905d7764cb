#pragma once

// What the hub's sync cycle hands the AI reader: fetched mail and long Slack
// to-dos to judge, and when to read them. Judging is not built yet: nothing
// is ever queued and no pass runs.

#include "reader/ai_reader.hpp"
#include "shell/app.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelvo {

// One long Slack to-do for the reader.
struct SlackReaderText {
    std::string source_id;
    std::string text;
    // The source id, a colon and the first 12 lower-case hexadecimal digits of
    // the SHA-1 of the text: a to-do is judged again only when its text changed.
    std::string key;

    bool operator==(SlackReaderText const&) const = default;
};

// Both run under the `Shared` lock (through `with_store`) and answer whether
// they queued anything, in which case the caller schedules a reading pass.
// `mail` holds the "mail" source's message objects as it read them;
// `mail_full` says that read stopped at its most mails.
bool queue_mails_for_reader(
    Store& store, AiReader& reader, std::vector<nlohmann::json> const& mail, bool mail_full);
bool queue_slack_for_reader(Store& store, AiReader& reader, std::vector<SlackReaderText> const& texts);

// One reading pass after `delay_ms`; a later scheduling replaces an earlier one.
void schedule_reading(shell::App const& app, int64_t delay_ms);

// A reading pass now, on the calling thread, which holds no `Shared` lock.
void run_reading_pass(shell::App const& app);

} // namespace zelvo
