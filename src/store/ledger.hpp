#pragma once

// The ledger of judged items: the last verdict on each (source, source id),
// which keeps the AI reader from judging an item twice.

#include "store/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

struct LedgerEntry {
    std::string verdict;
    std::optional<std::string> conversation;
    std::optional<std::string> task_source_id;
    std::string sender;
};

std::optional<LedgerEntry> find_ledger_entry(
    Database& database, std::string_view source, std::string_view source_id);

// Replaces the item's row whole, with the time of now.
void upsert_ledger_entry(Database& database, std::string_view source, std::string_view source_id,
    std::optional<std::string_view> conversation, std::string_view verdict,
    std::optional<std::string_view> task_source_id, std::string_view sender, bool outside);

// The sender of a judged mail; absent when unknown or empty.
std::optional<std::string> ledger_sender(Database& database, std::string_view source_id);

// Mail of this sender judged at or after `since`.
int64_t count_sender_mails_since(Database& database, std::string_view sender, int64_t since);

} // namespace zelvo
