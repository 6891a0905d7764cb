/*
 * Answers questions about the registered hub: which source has an id, which sources are due now,
 * and what the last fetch brought. The sources are walked without a lock of their own, while
 * any_source_due reads the settings under `Shared` and the last fetch has its own mutex.
 */
#include "hub/hub.hpp"

#include <mutex>

namespace zelvo {

Hub& hub_state(shell::App const& app)
{
    return app.state<Hub>();
}

std::shared_ptr<Connector> find_connector(Hub const& hub, std::string_view id)
{
    for (auto const& source : hub.sources) {
        if (source->id() != id)
            continue;
        // The Jira mail source answers to "jira" too; only the signing-in one counts.
        if (id == "jira" && !source->can_sign_in())
            continue;
        return source;
    }
    return nullptr;
}

bool source_switched_on(Settings const& settings, std::string_view id)
{
    auto found = settings.sources.find(std::string(id));
    return found != settings.sources.end() && found->second;
}

std::vector<std::shared_ptr<Connector>> due_sources(Hub const& hub, Store const& store)
{
    std::vector<std::shared_ptr<Connector>> due;
    for (auto const& source : hub.sources) {
        auto id = source->id();
        // The Deliverables mail comes with Outlook.
        if (source_switched_on(store.settings, id == "deliverables" ? "outlook" : id) && source->is_ready())
            due.push_back(source);
    }
    return due;
}

bool any_source_due(shell::App const& app)
{
    auto& hub = hub_state(app);
    auto shared = shared_state(app).lock();
    // The guard `shared` has to live through this call, because due_sources reads the settings
    // from the store.
    return !due_sources(hub, shared->store).empty();
}

nlohmann::json last_fetch_json(Hub& hub)
{
    // Held until the object is built, so that its three numbers come from the same pass.
    std::lock_guard lock(hub.last_fetch_mutex);
    if (!hub.last_fetch)
        return nullptr;
    return { { "at", hub.last_fetch->at }, { "added", hub.last_fetch->added },
        { "suggested", hub.last_fetch->suggested } };
}

} // namespace zelvo
