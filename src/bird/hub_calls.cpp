/*
 * Gives fixed answers for the hub's work: no source is due, the two requests do nothing, and the
 * import reports success only while the store holds a deliverables preview object.
 */
#include "bird/hub_calls.hpp"

#include "app/shared.hpp"

namespace zelvo {

bool any_source_due(shell::App const&)
{
    return false;
}

void queue_sync_round(shell::App const&) { }

void fetch_now(shell::App const&) { }

nlohmann::json import_deliverables(shell::App const& app)
{
    {
        auto shared = shared_state(app).lock();
        if (shared->store.deliverables_preview.is_object())
            return { { "ok", true }, { "message", "New deliverables are waiting for you in Delivery" } };
    }
    return { { "ok", false }, { "message", "The Deliverables reader is not available" } };
}

} // namespace zelvo
