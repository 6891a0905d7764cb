#pragma once

// Which task a reminder round names: the pool of candidates, worked out afresh
// each time from the working set, and a random pick from it that avoids
// naming the same task twice in a row.

#include "store/store.hpp"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zelvo {

// The ids a round may name at `now`: the head, the first N open top-level To do
// tasks by position then creation (N from the `pool` setting, or 5 with
// `fixed_five`, as the panel shows it), then every other open top-level
// priority task of To do or Reply in working-set order. A task whose own
// reminder is still to come stays out until it has come.
std::vector<std::string> reminder_pool(Store const& store, int64_t now, bool fixed_five);

// One id of the pool, each as likely, never `last_named_id` while another is
// left; a pool of one names its task every time.
std::optional<std::string> pick_reminder_task(
    std::optional<std::string> const& last_named_id, std::vector<std::string> pool);
// The same with the caller's random source.
std::optional<std::string> pick_reminder_task(
    std::optional<std::string> const& last_named_id, std::vector<std::string> pool, std::mt19937_64& random);

} // namespace zelvo
