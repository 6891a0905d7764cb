#pragma once

// Page commands and their channels. A feature registers, in its install, the
// page command of its window (who may call it) and each of its channels (the
// argument reader, the handler and whether the handler runs under the
// `Shared` lock). A page call then goes shell -> router -> handler: the router
// checks the call's shape and its caller, runs the handler as a job on the
// blocking pool and answers the page with what the handler answers.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelvo {

// A JSON value for the page, or the sentence its call fails with.
using ChannelAnswer = std::expected<nlohmann::json, std::string>;

inline constexpr std::string_view unknown_request_text = "Unknown request";
inline constexpr std::string_view not_allowed_text = "Not allowed";
// The shell's argument error: the call lacks its channel text or its argument.
inline constexpr std::string_view bad_page_call_text = "The command needs a channel text and an arg";

// A page command: its name, and the one window (label) and page (a path such
// as "/panel.html" of the application's own origin) that may call it.
struct PageCommand {
    std::string name;
    std::string label;
    std::string page;
    // A channel nobody registered is refused with unknown_request_text, or,
    // for a page whose calls need no answer, ignored and answered with null.
    bool ignores_unknown_channels = false;
};

// Held: the router takes the `Shared` lock and keeps it for the whole handler.
// Free: the handler runs without it and takes it around each change, so that
// it may wait for the network, a child or the browser.
using HeldHandler
    = std::function<ChannelAnswer(shell::App const& app, Shared& shared, nlohmann::json const& arg)>;
using FreeHandler = std::function<ChannelAnswer(shell::App const& app, nlohmann::json const& arg)>;

// Registers the router; once, by the setup step, before any feature installs itself.
void install_page_channels(shell::App const& app);

// Registers a page command and lets its window call it (and listen for
// events) through the shell's access list. A second command of one name keeps
// the first.
void register_page_command(shell::App const& app, PageCommand command);

// Registers a channel of a registered command; a second of one name keeps the first.
void register_held_channel(
    shell::App const& app, std::string_view command, std::string channel, HeldHandler handler);
void register_free_channel(
    shell::App const& app, std::string_view command, std::string channel, FreeHandler handler);

// The same with the channel's argument reader: `read` turns the page's JSON
// into the handler's argument and never fails (a wrong shape reads as its
// empty value), so the handler never sees raw JSON.
template<typename Read, typename Handle>
void register_held_channel(
    shell::App const& app, std::string_view command, std::string channel, Read read, Handle handle)
{
    register_held_channel(app, command, std::move(channel),
        HeldHandler(
            [read = std::move(read), handle = std::move(handle)](shell::App const& app, Shared& shared,
                nlohmann::json const& arg) -> ChannelAnswer { return handle(app, shared, read(arg)); }));
}
template<typename Read, typename Handle>
void register_free_channel(
    shell::App const& app, std::string_view command, std::string channel, Read read, Handle handle)
{
    register_free_channel(app, command, std::move(channel),
        FreeHandler([read = std::move(read), handle = std::move(handle)](shell::App const& app,
                        nlohmann::json const& arg) -> ChannelAnswer { return handle(app, read(arg)); }));
}

// The channels registered on a command, in name order, and whether each is
// held: the one list of a page's channels, for tests and fuzzing.
struct RegisteredChannel {
    std::string name;
    bool held;
};
std::vector<RegisteredChannel> registered_channels(shell::App const& app, std::string_view command);

// The application's page-call handler, on the UI thread: takes the calls of
// registered commands (false for any other name) and answers them later.
bool route_page_call(shell::App const& app, shell::PageCall& call);

// Runs one channel as the router's job does, on the calling thread (never the
// UI thread): for tests and fuzzing, and for features that reuse a channel.
ChannelAnswer run_channel(
    shell::App const& app, std::string_view command, std::string_view channel, nlohmann::json const& arg);

// True when the calling window has the label and shows that page of the
// application's own origin (the path alone is compared).
bool caller_guard(
    shell::App const& app, std::string_view caller, std::string_view label, std::string_view page);

// The download policy of every window: nothing is ever downloaded.
inline bool refuse_download(std::string_view)
{
    return false;
}

} // namespace zelvo
