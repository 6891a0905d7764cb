#pragma once

// The weekly review of the user's profile: what was finished in this or the
// last week of the local calendar, and the counts of the last eight weeks.

#include "store/sqlite.hpp"
#include "store/store.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

enum class ReviewWeek { This, Last };

struct DeliveredItem {
    std::string id;
    std::string title;
    std::optional<int64_t> done_at;

    bool operator==(DeliveredItem const&) const = default;
};

struct WeekCount {
    int64_t start { 0 };
    int64_t count { 0 };

    bool operator==(WeekCount const&) const = default;
};

struct WeeklyReview {
    ReviewWeek which { ReviewWeek::This };
    int64_t start { 0 }; // local midnight the week begins
    int64_t end { 0 }; // local midnight the next week begins
    int64_t tasks_done { 0 };
    std::vector<DeliveredItem> delivered;
    int64_t still_open { 0 };
    std::array<WeekCount, 8> weeks {}; // oldest first; the last is this week
};

void to_json(nlohmann::json& json, WeeklyReview const& review);

// `week_start` numbers the first day of a week, 0 Sunday to 6 Saturday; any
// other value means Monday.
WeeklyReview weekly_review(Store& store, int64_t week_start, ReviewWeek which, int64_t now);

// One row of the delivered list; absent when its id or title is not text.
std::optional<DeliveredItem> weekly_done_row(Statement const& row);

// The done time of one row: an integer, or a finite real rounded; else 0.
int64_t done_at_of_row(Statement const& row);

} // namespace zelvo
