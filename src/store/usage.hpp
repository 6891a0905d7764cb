#pragma once

// The AI reader's record of its runs of the Claude Code tool, and the sums the
// panel shows and the reader's daily limit reads.

#include "store/sqlite.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace zelvo {

struct UsageTotals {
    int64_t runs { 0 };
    int64_t items { 0 };
    int64_t tokens { 0 };
    int64_t failed { 0 };

    bool operator==(UsageTotals const&) const = default;
};

struct UsageSummary {
    UsageTotals today; // since local midnight
    UsageTotals week; // the last 7 × 24 hours

    bool operator==(UsageSummary const&) const = default;
};

void to_json(nlohmann::json& json, UsageTotals const& totals);
void to_json(nlohmann::json& json, UsageSummary const& summary);

// Runs recorded at or after `since`; all zero when the table cannot be read.
UsageTotals ai_run_totals(Database& database, int64_t since);

UsageSummary usage_summary(Database& database);

// Records one run at now; the error is kept to its first 200 characters. A
// failed write is not reported.
void insert_ai_run(Database& database, int64_t items, int64_t input_tokens, int64_t output_tokens, int64_t ms,
    bool ok, std::optional<std::string_view> error);

} // namespace zelvo
