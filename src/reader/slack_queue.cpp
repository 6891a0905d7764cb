/*
 * Queues Slack texts for the reader so that they can be given titles. A text already in the
 * ledger, in flight or waiting is passed over, and the result tells the caller whether a reading
 * pass still has to be scheduled.
 */
#include "reader/reader_queue.hpp"
#include "store/ledger.hpp"
#include "text/plain_text.hpp"
#include "text/regex.hpp"
#include "text/secret_redactor.hpp"
#include "text/white_space.hpp"

#include <algorithm>

namespace zelvo {

namespace {

constexpr std::size_t slack_text_characters = 1500;

// Mentions say nothing of the work: they become blanks.
std::string without_mentions(std::string_view text)
{
    // A bare @ counts only at the start or after white space, so the one in a@b stays.
    static Regex const mention(R"(<@[A-Z0-9]+>|(^|\s)@[\w.-]+)");
    return rest_as_written(mention.replace_all_with(text, " "), text);
}

} // namespace

bool queue_slack_for_reader(Store& store, AiReader& reader, std::vector<SlackReaderText> const& texts)
{
    auto const& callbacks = reader.callbacks();
    if (!callbacks.mail_enabled_in || !callbacks.mail_enabled_in(store.settings))
        return false;
    return reader.with_queue([&](ReaderQueue& queue) {
        int64_t queued = 0;
        for (auto const& entry : texts) {
            auto const key = "slack-title:" + entry.key;
            // Items pushed earlier in this loop are seen too, so a key repeated in `texts` is
            // queued once.
            if (find_ledger_entry(store.connection, "slack-title", entry.key) || queue.in_flight.contains(key)
                || std::ranges::any_of(
                    queue.waiting, [&](ReaderItem const& item) { return item.key == key; }))
                continue;
            ReaderItem item;
            item.key = key;
            // Secrets are redacted before the cut, since half a secret at the 1500th character
            // might no longer be recognised.
            item.text = first_characters(
                redact_secrets(fold_white_space(without_mentions(entry.text))), slack_text_characters);
            item.slack_part = SlackPart { entry.source_id, entry.key, entry.text };
            item.message = { { "folder", "slack" }, { "from", "" }, { "id", key } };
            item.sender_role = "slack";
            queue.waiting.push_back(std::move(item));
            ++queued;
        }
        // A pass already scheduled or running will come to the new items itself.
        return queued > 0 && !queue.scheduled && !queue.running;
    });
}

} // namespace zelvo
