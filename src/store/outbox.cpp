/*
 * Deletes the row in a single conditional statement, so one whose action or attempts have changed
 * stays queued.
 */
#include "store/outbox.hpp"

namespace zelvo {

void remove_outbox_item(Database& database, int64_t id, std::string_view action, int64_t attempts)
{
    auto statement = database.prepare("DELETE FROM outbox WHERE id = ? AND action = ? AND attempts = ?");
    if (statement && statement->bind_all(id, action, attempts))
        (void)statement->run();
}

} // namespace zelvo
