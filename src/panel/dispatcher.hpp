#pragma once

// The panel's page command and its 48 channels. Each family registers its own
// channels on the "panel" command with the lock the table below gives them:
// a held channel runs under the `Shared` lock for its whole handler, a free
// one takes it only around each change, since it waits for the network, a
// child process, the browser or a sign-in in between. A known channel whose
// family is not built yet is left unregistered, and so answers "Unknown
// request" like any unknown name, unless its own failure sentence says that
// it cannot act yet.

#include "app/page_channels.hpp"
#include "shell/app.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view panel_command = "panel";

enum class ChannelLock { held, free };

struct PanelChannel {
    std::string_view name;
    ChannelLock lock;
};

// Every channel of the panel page, with how it runs.
inline constexpr std::array<PanelChannel, 48> panel_channels { {
    { "panel:listening", ChannelLock::held },
    { "panel:get", ChannelLock::held },
    { "panel:hide", ChannelLock::held },
    { "task:add", ChannelLock::held },
    { "task:move", ChannelLock::held },
    { "task:toggle", ChannelLock::held },
    { "task:remove", ChannelLock::held },
    { "task:restore", ChannelLock::held },
    { "task:reopen", ChannelLock::held },
    { "task:edit", ChannelLock::held },
    { "task:remind", ChannelLock::held },
    { "task:openSource", ChannelLock::free },
    { "task:group", ChannelLock::held },
    { "task:nest", ChannelLock::held },
    { "task:rename", ChannelLock::held },
    { "hint:answer", ChannelLock::held },
    { "history:list", ChannelLock::held },
    { "trash:list", ChannelLock::held },
    { "profile:set", ChannelLock::held },
    { "profile:analytics", ChannelLock::held },
    { "notices:read", ChannelLock::held },
    { "notice:open", ChannelLock::free },
    { "update:install", ChannelLock::free },
    { "settings:reminders", ChannelLock::held },
    { "reminders:test", ChannelLock::held },
    { "settings:colorway", ChannelLock::held },
    { "settings:mascotSize", ChannelLock::held },
    { "settings:motion", ChannelLock::held },
    { "settings:allowCapture", ChannelLock::held },
    { "settings:resetPosition", ChannelLock::held },
    { "settings:group", ChannelLock::held },
    { "settings:theme", ChannelLock::held },
    { "settings:maximized", ChannelLock::held },
    { "settings:source", ChannelLock::free },
    { "settings:startAtLogin", ChannelLock::held },
    { "connector:signIn", ChannelLock::free },
    { "connector:signOut", ChannelLock::free },
    { "connector:cancel", ChannelLock::free },
    { "sync:fetch", ChannelLock::free },
    { "deliverables:accept", ChannelLock::held },
    { "deliverables:import", ChannelLock::free },
    { "deliverables:dismiss", ChannelLock::held },
    { "proposal:answer", ChannelLock::held },
    { "rules:add", ChannelLock::held },
    { "rules:pause", ChannelLock::held },
    { "rules:delete", ChannelLock::held },
    { "priority:add", ChannelLock::held },
    { "filtered:restore", ChannelLock::held },
} };

// Registers the channels built so far on the registered "panel" command;
// once, by the panel's install.
void register_panel_channels(shell::App const& app);

// Runs one panel channel as the page's call would, on the calling thread
// (never the UI thread): its JSON answer or the sentence the call fails with.
ChannelAnswer dispatch_panel_command(
    shell::App const& app, std::string_view channel, nlohmann::json const& arg);

} // namespace zelvo
