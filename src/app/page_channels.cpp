/*
 * Routes page calls to registered channel handlers through one router kept as application state.
 * The router must be installed first, then each command, then its channels, since a channel is
 * refused while its command is absent. A call passes the shape check, the caller check and the
 * channel lookup on the calling thread; the handler runs in a pool job, which answers through the
 * call's reply. One mutex guards both the commands and the per-window queues, and it is released
 * before a handler runs.
 */
#include "app/page_channels.hpp"

#include "app/jobs.hpp"
#include "os/log.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace zelvo {

namespace {

using Handler = std::variant<HeldHandler, FreeHandler>;

struct CommandEntry {
    PageCommand command;
    std::map<std::string, Handler, std::less<>> channels;
};

// Filled by the installs on the setup step, read by every call after.
class PageChannelRouter {
public:
    bool add_command(PageCommand command)
    {
        std::lock_guard lock(m_mutex);
        // The key is a separate copy because the entry takes the command, name included, before
        // try_emplace reads its key.
        auto name = command.name;
        return m_commands.try_emplace(std::move(name), CommandEntry { std::move(command), {} }).second;
    }

    bool add_channel(std::string_view command, std::string channel, Handler handler)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_commands.find(command);
        if (found == m_commands.end())
            return false;
        return found->second.channels.try_emplace(std::move(channel), std::move(handler)).second;
    }

    std::optional<PageCommand> command(std::string_view name) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_commands.find(name);
        if (found == m_commands.end())
            return std::nullopt;
        return found->second.command;
    }

    std::optional<Handler> channel(std::string_view command, std::string_view channel) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_commands.find(command);
        if (found == m_commands.end())
            return std::nullopt;
        auto handler = found->second.channels.find(channel);
        if (handler == found->second.channels.end())
            return std::nullopt;
        // Returns a copy, so that the handler runs after the lock is released. A handler that
        // reached the router again under this mutex would lock it twice.
        return handler->second;
    }

    std::vector<RegisteredChannel> channels(std::string_view command) const
    {
        std::vector<RegisteredChannel> listed;
        std::lock_guard lock(m_mutex);
        if (auto found = m_commands.find(command); found != m_commands.end())
            for (auto const& [name, handler] : found->second.channels)
                listed.push_back({ name, std::holds_alternative<HeldHandler>(handler) });
        return listed;
    }

    // Queues a held call of a window behind that window's earlier ones; true
    // when no job drains its queue yet, so the caller must start one.
    bool queue_held(std::string const& window, AppJob call)
    {
        std::lock_guard lock(m_mutex);
        auto& queue = m_windows[window];
        queue.calls.push_back(std::move(call));
        // The old flag decides: the first call on an idle queue finds false and gets true, so its
        // caller starts a job; a second call queued before the drain ends finds true, gets false
        // and only waits its turn.
        return !std::exchange(queue.draining, true);
    }

    // The window's next held call; none, and the queue idle again, when it has no more.
    std::optional<AppJob> next_held(std::string const& window)
    {
        std::lock_guard lock(m_mutex);
        auto& queue = m_windows[window];
        if (queue.calls.empty()) {
            // The empty check and this reset happen under the same lock that queue_held takes. If
            // the reset came later, a call queued in between would find the queue still draining,
            // start no job and stay unserved.
            queue.draining = false;
            return std::nullopt;
        }
        AppJob call = std::move(queue.calls.front());
        queue.calls.pop_front();
        return call;
    }

private:
    struct WindowQueue {
        std::deque<AppJob> calls;
        bool draining { false };
    };

    mutable std::mutex m_mutex;
    std::map<std::string, CommandEntry, std::less<>> m_commands;
    std::map<std::string, WindowQueue, std::less<>> m_windows;
};

PageChannelRouter& router(shell::App const& app)
{
    return app.state<PageChannelRouter>();
}

void add_channel(shell::App const& app, std::string_view command, std::string channel, Handler handler)
{
    if (!router(app).add_channel(command, channel, std::move(handler)))
        diagnostic(
            "Zelvo: the channel {} of {} was registered twice or before its command", channel, command);
}

// A handler's exception ends its call, never the pool's thread.
ChannelAnswer run_guarded(std::string_view channel, std::function<ChannelAnswer()> const& body)
{
    try {
        return body();
    } catch (std::exception const& error) {
        diagnostic("Zelvo: the channel {} failed: {}", channel, error.what());
    } catch (...) {
        diagnostic("Zelvo: the channel {} failed: unknown exception", channel);
    }
    // The page gets this fixed sentence for every exception; the details go only to the log.
    return std::unexpected(std::string("Something went wrong"));
}

} // namespace

void install_page_channels(shell::App const& app)
{
    (void)app.manage(std::make_shared<PageChannelRouter>()); // a second install keeps the first router
}

void register_page_command(shell::App const& app, PageCommand command)
{
    shell::AccessList rules {
        { command.name, command.label },
        { std::string(shell::listen_command), command.label },
        { std::string(shell::unlisten_command), command.label },
    };
    // A duplicate name returns before the access list changes, so the second command's label gains
    // no right to call the first one.
    if (!router(app).add_command(std::move(command)))
        return;
    app.allow(std::move(rules));
}

void register_held_channel(
    shell::App const& app, std::string_view command, std::string channel, HeldHandler handler)
{
    add_channel(app, command, std::move(channel), std::move(handler));
}

void register_free_channel(
    shell::App const& app, std::string_view command, std::string channel, FreeHandler handler)
{
    add_channel(app, command, std::move(channel), std::move(handler));
}

ChannelAnswer run_channel(
    shell::App const& app, std::string_view command, std::string_view channel, nlohmann::json const& arg)
{
    auto handler = router(app).channel(command, channel);
    if (!handler) {
        // An unregistered channel gives null only when its command exists and ignores such
        // channels; an unknown command is refused as well.
        if (auto known = router(app).command(command); known && known->ignores_unknown_channels)
            return nullptr;
        return std::unexpected(std::string(unknown_request_text));
    }
    return run_guarded(channel, [&]() -> ChannelAnswer {
        if (auto const* free = std::get_if<FreeHandler>(&*handler))
            return (*free)(app, arg);
        // The lock belongs to this lambda's scope, so it is released when the handler returns or
        // throws, before the job sends the answer.
        auto shared = shared_state(app).lock();
        return std::get<HeldHandler>(*handler)(app, *shared, arg);
    });
}

std::vector<RegisteredChannel> registered_channels(shell::App const& app, std::string_view command)
{
    auto const* routes = app.try_state<PageChannelRouter>();
    return routes ? routes->channels(command) : std::vector<RegisteredChannel> {};
}

bool route_page_call(shell::App const& app, shell::PageCall& call)
{
    auto const* routes = app.try_state<PageChannelRouter>();
    if (!routes)
        return false;
    auto command = routes->command(call.command);
    if (!command)
        return false;
    auto const& args = call.args;
    // The order of the tests matters: indexing a const JSON object by a missing key is undefined,
    // so contains runs before the type check.
    if (!args.is_object() || !args.contains("channel") || !args["channel"].is_string()
        || !args.contains("arg")) {
        call.reply.send(std::unexpected(std::string(bad_page_call_text)));
        return true;
    }
    // A refused call is answered here and still returns true, since false is kept for names that
    // the router does not have.
    if (!caller_guard(app, call.window, command->label, command->page)) {
        call.reply.send(std::unexpected(std::string(not_allowed_text)));
        return true;
    }
    auto channel = args["channel"].get<std::string>();
    // This lookup only chooses between the window's queue and a job of its own; run_channel finds
    // the handler again inside the job.
    auto handler = routes->channel(command->name, channel);
    // The argument and the reply move into the job, which outlives this function. From here on
    // call.args no longer holds the argument, but call.window is untouched and still read below.
    AppJob job
        = [name = command->name, channel, arg = std::move(call.args["arg"]), reply = std::move(call.reply)](
              shell::App const& job_app) mutable { reply.send(run_channel(job_app, name, channel, arg)); };
    // A held channel changes what the window shows, so one window's held calls
    // take effect in the order it sent them: one job at a time drains its
    // queue. A free one waits for the network or a child and runs beside them,
    // and so do other windows' calls.
    if (!handler || std::holds_alternative<FreeHandler>(*handler)) {
        // An unregistered channel comes here too, so that run_channel gives its null or its
        // refusal without waiting in a queue.
        spawn_on_blocking_pool(app, std::move(job));
        return true;
    }
    if (router(app).queue_held(call.window, std::move(job)))
        spawn_on_blocking_pool(app, [window = call.window](shell::App const& job_app) {
            // Each call runs with the router's mutex free, so the window can queue more meanwhile:
            // while A runs, B and C join, and this same loop runs them next. A handler that throws
            // ends only its own call, because run_guarded catches the exception.
            while (auto next = router(job_app).next_held(window))
                (*next)(job_app);
        });
    return true;
}

bool caller_guard(
    shell::App const& app, std::string_view caller, std::string_view label, std::string_view page)
{
    if (caller != label)
        return false;
    // A matching label is not enough: the window must still exist and its current URL must give
    // the expected page path, so a window that has moved to another page is refused.
    auto window = app.window(label);
    if (!window)
        return false;
    auto url = window->url();
    if (!url)
        return false;
    return shell::app_page_path(*url) == page;
}

} // namespace zelvo
