#pragma once

// The hub: the sources in their fixed order, the mail-client script runner,
// what the sources share (the HTTP transport and the sign-in vault), the
// summary of the last fetch and the run flags that keep sync cycles and
// outbox flushes to one at a time. Registered once as application state; its
// list of sources never changes once the threads run.

#include "app/shared.hpp"
#include "hub/connector.hpp"
#include "hub/http_transport.hpp"
#include "os/lock_rules.hpp"
#include "shell/app.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace zelvo {

struct TokenVault;
struct OutlookReader;

// A second request while a run goes on sets `again`; the run then makes one
// more pass. Any number of requests during one pass make one more pass.
struct RunFlags {
    bool running { false };
    bool again { false };
};

// The last pass in which a source answered: when, how many new top-level
// tasks it brought, and how many of those are suggestions.
struct FetchSummary {
    int64_t at { 0 };
    int64_t added { 0 };
    int64_t suggested { 0 };

    bool operator==(FetchSummary const&) const = default;
};

struct Hub {
    // Slack, mail "outlook", Jira, mail "deliverables", mail "mail" (the hub
    // order); each source feature adds its own as it installs.
    std::vector<std::shared_ptr<Connector>> sources;
    std::shared_ptr<OutlookReader> shell; // the mail-client runner that opens a mail
    HttpSend http;
    std::shared_ptr<TokenVault> vault;

    // Small locks (os/lock_rules.hpp). `last_fetch_mutex` may be taken under
    // the `Shared` lock; the run flags' locks never are.
    SmallMutex last_fetch_mutex;
    std::optional<FetchSummary> last_fetch;

    SmallMutex sync_mutex;
    RunFlags sync;
    std::condition_variable_any sync_done; // every waiter, whenever a cycle ends

    SmallMutex outbox_mutex;
    RunFlags outbox;

    // What a source feature does at the end of each sync pass, once the
    // answers are in, without the `Shared` lock; added as it installs.
    std::vector<std::function<void(shell::App const&)>> after_pass;

    // Asked when the application goes: waits of a running cycle end at once.
    std::stop_source stopping;
};

// The registered hub; asking before the setup step registered it is a
// programming error and stops the process.
Hub& hub_state(shell::App const& app);

// The first source with this id, in hub order; "jira" only when that source
// signs in. None for an unknown id.
std::shared_ptr<Connector> find_connector(Hub const& hub, std::string_view id);

// Whether the settings' `sources` switch this source id on; a missing id is off.
bool source_switched_on(Settings const& settings, std::string_view id);

// The sources a sync cycle asks now, in hub order: those the settings'
// `sources` switch on ("deliverables" follows "outlook") and that are ready.
// The caller holds the `Shared` lock.
std::vector<std::shared_ptr<Connector>> due_sources(Hub const& hub, Store const& store);

// Takes the `Shared` lock for the look.
bool any_source_due(shell::App const& app);

// The panel's `lastFetch`: {at, added, suggested}, or null before the first
// pass with an answer. Takes the last-fetch lock, so it may run under `Shared`.
nlohmann::json last_fetch_json(Hub& hub);

} // namespace zelvo
