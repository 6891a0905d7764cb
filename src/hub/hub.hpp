#pragma once

// The hub: the sources in their fixed order, the AI reader, the mail-client
// script runner, the summary of the last fetch and the run flags that keep
// sync cycles and outbox flushes to one at a time. Registered once as
// application state.

#include "hub/connector.hpp"
#include "shell/app.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace zelvo {

struct HttpAgent;
struct TokenVault;
struct OutlookReader;

// A second request while a run goes on sets `again`; the run then makes one
// more pass.
struct RunFlags {
    bool running { false };
    bool again { false };
};

struct Hub {
    // Slack, mail "outlook", Jira, mail "deliverables", mail "mail"; each
    // source feature adds its own as it installs, none once the threads run.
    std::vector<std::shared_ptr<Connector>> sources;
    std::shared_ptr<OutlookReader> shell; // the mail-client runner that opens a mail
    // What the sources share: the HTTP transport and the sign-in vault.
    std::shared_ptr<HttpAgent> http;
    std::shared_ptr<TokenVault> vault;

    std::mutex last_fetch_mutex;
    nlohmann::json last_fetch; // null until a pass with an answer

    std::mutex sync_mutex;
    RunFlags sync;
    std::condition_variable sync_done;

    std::mutex outbox_mutex;
    RunFlags outbox;
};

// The registered hub; asking before the setup step registered it is a
// programming error and stops the process.
Hub& hub_state(shell::App const& app);

} // namespace zelvo
