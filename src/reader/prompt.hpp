#pragma once

// What the Claude Code tool is handed for one batch: the instructions (its
// system prompt), the batch as JSON on its standard input and the JSON Schema
// its answer must follow.

#include "reader/ai_reader.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

struct BatchInput {
    std::vector<std::pair<std::string, ReaderItem>> ids; // "m1", "m2", ... in batch order
    std::string text; // {"items":[...]}, compact, keys sorted
};

BatchInput build_batch_input(std::vector<ReaderItem> const& batch);

// What the prompt needs of the store: the user's notes (the first 20 active
// "note" rules, each cut to 200 characters) and the profile's name.
struct PromptNotes {
    std::vector<std::string> notes;
    std::string full_name;
};

// Under the `Shared` lock.
PromptNotes note_rule_texts(Store& store);

// `employer` may be empty; so may the name.
std::string build_system_prompt(PromptNotes const& notes, std::string const& employer, int64_t now_ms);

// The same text for every batch.
std::string const& answer_schema_text();

// "YYYY-MM-DD" in UTC; empty outside the calendar's range.
std::string utc_date_text(int64_t unix_ms);

} // namespace zelvo
