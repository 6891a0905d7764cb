#pragma once

// The review of the weekly Deliverables mail. A reading of that mail (from the
// mail side: {id, subject, from, receivedAt, items, subs}, with `subs` parallel
// to `items`) becomes the preview under the meta value "deliverablesPreview"
// unless the user already reviewed that mail or a newer one.

#include "store/store.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zelvo {

// Whether the mail is the one under review, the last one reviewed, or not
// newer than it.
bool deliverables_already_seen(Store const& store, std::string_view mail_id, int64_t received_at);

// Stores the cleaned preview and saves; false (nothing changed) for a reading
// without a text `id` and an array `items`, or one already seen. `now` stands
// in for a missing `receivedAt`.
bool store_deliverables_preview(Store& store, nlohmann::json const& reading, int64_t now);

// Closes the review: the preview's mail becomes the last one reviewed, the
// preview is cleared, and so is the pending flag; saves what changed.
void dismiss_deliverables(Store& store);

} // namespace zelvo
