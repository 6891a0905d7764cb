#pragma once

// The tool's verdicts turned into what the program does with each message:
// task items for the hub's ingest, Slack retitles, ledger rows and the open
// tasks a mail shows finished; and the end of a batch in the queue.

#include "app/source_item.hpp"
#include "reader/ai_reader.hpp"
#include "store/store.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvo {

struct VerdictRow {
    std::string source; // "mail" or "slack-title"
    std::string source_id;
    std::string verdict; // "task", "not-task", "titled", "review"
    std::optional<std::string> conversation;
    std::optional<std::string> task_source_id;
    std::string sender;
    ReaderItem item;
};

struct BatchLists {
    std::unordered_map<std::string, std::string> conversation_links; // first task source id per conversation
    std::vector<SourceItem> ingest;
    std::vector<RetitleEntry> retitles;
    std::vector<VerdictRow> rows;
    std::vector<std::string> maybe_done;
};

using VerdictPair = std::pair<ReaderItem, nlohmann::json>;

// Under the `Shared` lock; writes filtered rows and rule matches itself.
void verdicts_to_items(std::vector<VerdictPair> const& pairs, BatchLists& lists, Store& store);

// Writes the ledger rows; while the store's last save failed, every row but a
// "not-task" one is held back and its item handed back to be judged again.
void record_verdicts(std::vector<VerdictRow> const& rows, std::vector<ReaderItem>& handed_back, Store& store);

// Puts the items that go back at the end of the queue, takes the batch out of
// flight and moves mailSince on. Under the `Shared` lock; takes the reader's.
void finish_batch(AiReader& reader, std::vector<ReaderItem> const& handed_back,
    std::vector<ReaderItem> const& going_back, std::vector<ReaderItem> const& batch, Store& store);

// Every run of white space folded to one blank, cut to 120 characters.
std::string short_text(std::string_view text);

} // namespace zelvo
