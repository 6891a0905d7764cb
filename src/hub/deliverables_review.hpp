#pragma once

// The weekly Deliverables mail, from reading to review. The sync cycle stores
// a new reading as the preview on its own; `import_deliverables` reads the
// newest mail at once when the user asks. The panel's review card then
// closes the review: accepting takes the ticked items into the Delivery list
// (group "weekly") and drops the unticked carried ones; dismissing changes
// no task. Either way the mail counts as reviewed and does not come back.
//
// The panel's three channels for this live here, where the ingest is, and
// are registered on the panel's command by the panel's install.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// The answer the panel shows as a toast: `ok` false when the import did not run.
struct DeliverablesImport {
    bool ok { false };
    std::string message;

    bool operator==(DeliverablesImport const&) const = default;
};

nlohmann::json deliverables_import_json(DeliverablesImport const& answer);

// Reads the newest Deliverables mail through the "deliverables" source and
// stores a new reading for review. Takes the `Shared` lock itself, around
// its two short steps; blocks while the mail is read.
DeliverablesImport import_deliverables(shell::App const& app);

// The review card's answer: the preview's id, the ticked item indexes (only
// non-negative whole numbers are kept) and the ids of carried Delivery tasks
// to drop.
struct ReviewAnswer {
    std::string id;
    std::vector<uint64_t> indexes;
    std::vector<std::string> drop;

    bool operator==(ReviewAnswer const&) const = default;
};

// Never fails: a member of the wrong shape reads as empty.
ReviewAnswer read_review_answer(nlohmann::json const& arg);

// Both run under the `Shared` lock. Accepting with another id than the open
// preview's changes nothing. Dismissing does not refresh the panel.
void accept_deliverables(shell::App const& app, Shared& shared, ReviewAnswer const& answer);
void dismiss_deliverables(shell::App const& app, Shared& shared);

// The top-level Delivery tasks not in the trash, done or not, by index.
std::vector<std::size_t> delivery_tasks(std::vector<Task> const& tasks);

// Registers "deliverables:accept" (held), "deliverables:import" (free) and
// "deliverables:dismiss" (held) on the registered "panel" command.
void register_deliverables_channels(shell::App const& app);

} // namespace zelvo
