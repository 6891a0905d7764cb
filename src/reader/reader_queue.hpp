#pragma once

// What the hub's sync cycle hands the AI reader (fetched mail and long Slack
// to-dos to judge), when they are read, and the clearing of the queue when
// the user switches mail reading off.

#include "reader/ai_reader.hpp"
#include "shell/app.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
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
// a reading pass should be scheduled: something was queued while no timer
// was set and no pass ran. `mail` holds the "mail" source's message objects
// as it read them; `mail_full` says that read stopped at its most mails.
bool queue_mails_for_reader(
    Store& store, AiReader& reader, std::vector<nlohmann::json> const& mail, bool mail_full);
bool queue_slack_for_reader(Store& store, AiReader& reader, std::vector<SlackReaderText> const& texts);

// The sender's role: "me", "PM", "colleague" or "external". `message` has its
// "from" lower-cased.
SenderRole sender_role_of(AiReader const& reader, nlohmann::json const& message);

// Holds one mail back from the reader: a "dropped" ledger row and a filtered
// row with the reason.
void record_filtered_mail(
    Store& store, nlohmann::json const& mail, std::string const& reason, std::optional<int64_t> rule_id);

// Moves the stored mailSince forward, never past a mail that still waits or is
// being judged. The caller holds the `Shared` lock and the reader's lock.
void advance_mail_since(Store& store, ReaderQueue const& queue);

// One reading pass after `delay_ms`; a later scheduling voids an earlier one.
void schedule_reading(AiReader& reader, int64_t delay_ms);
void schedule_reading(shell::App const& app, int64_t delay_ms);

// A reading pass now, on the calling thread, which holds no lock.
void run_reading_pass(AiReader& reader);
void run_reading_pass(shell::App const& app);

// Drops every waiting item (items in flight finish) and voids the timer.
// Called holding no lock.
void clear_reader_queue(AiReader& reader);
void clear_reader_queue(shell::App const& app);

} // namespace zelvo
