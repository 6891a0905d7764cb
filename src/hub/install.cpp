/*
 * Builds the hub and keeps its sources sorted. The install makes the shared transport and the
 * vault first, registers the hub, and only then starts the two loops, since these look the hub up
 * through the application. Connectors come in through add_connector, which places each by its
 * rank.
 */
#include "hub/install.hpp"

#include "app/service_threads.hpp"
#include "hub/http_agent.hpp"
#include "hub/hub.hpp"
#include "hub/hub_threads.hpp"
#include "hub/source_callbacks.hpp"
#include "hub/token_vault.hpp"
#include "os/aes_gcm_protector.hpp"
#include "os/clock.hpp"
#include "reader/ai_reader.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace zelvo {

namespace {

// The hub's order: Slack, mail "outlook", Jira, mail "deliverables", mail "mail".
constexpr std::array<std::string_view, 5> hub_order { "slack", "outlook", "jira", "deliverables", "mail" };

std::size_t rank(Connector const& connector)
{
    auto id = connector.id();
    // An id outside the list gets rank 5, the array's size, and so sorts after the known ones;
    // "jira" gets 2.
    return static_cast<std::size_t>(std::ranges::find(hub_order, id) - hub_order.begin());
}

} // namespace

std::expected<void, std::string> install_hub(shell::App const& app, FeatureSetup const& setup)
{
    auto hub = std::make_shared<Hub>();
    hub->http = http_transport(build_http_agent());
    hub->vault = load_vault(setup.data_folder, system_data_protector());
    register_hub(app, std::move(hub));
    start_service_thread(app, [app](std::stop_token stop) { sync_loop(app, std::move(stop)); });
    start_service_thread(app, [app](std::stop_token stop) { outbox_loop(app, std::move(stop)); });
    return {};
}

void register_hub(shell::App const& app, std::shared_ptr<Hub> hub)
{
    // A cycle still waiting for a source lets go when the application ends.
    app.at_teardown([hub] {
        // The stop is requested before the wake-up, so that a waiter that wakes can already see
        // it.
        hub->stopping.request_stop();
        hub->sync_done.notify_all();
        wake_clock_waiters();
    });
    (void)app.manage(std::move(hub)); // registered once, by the install
    if (auto* reader = app.try_state<AiReader>())
        reader->set_callbacks(reader_callbacks(app));
}

void add_connector(shell::App const& app, std::shared_ptr<Connector> connector)
{
    auto& sources = hub_state(app).sources;
    auto id = connector->id();
    if (std::ranges::any_of(sources, [&](auto const& known) { return known->id() == id; }))
        return;
    // Needs the list already sorted by rank: with slack (0) and jira (2) present, outlook (1)
    // lands between them.
    auto place = std::ranges::upper_bound(
        sources, rank(*connector), {}, [](auto const& known) { return rank(*known); });
    sources.insert(place, std::move(connector));
}

} // namespace zelvo
