/*
 * Hands each page call to the command registered under its name, using one router kept as
 * application state. The router must be installed before a command registers, while a call that
 * arrives without a router is simply not taken. A call is checked for its shape and then its
 * caller before the command receives it, and a failed check is answered at once.
 */
#include "app/page_commands.hpp"

#include "app/jobs.hpp"

#include <memory>
#include <optional>

namespace zelvo {

bool PageCommandRouter::add(std::string name, CallerRule rule, PageCommand command)
{
    std::lock_guard lock(m_mutex);
    return m_commands.try_emplace(std::move(name), Entry { std::move(rule), std::move(command) }).second;
}

bool PageCommandRouter::route(shell::App const& app, shell::PageCall& call) const
{
    std::optional<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_commands.find(call.command);
        if (found == m_commands.end())
            return false;
        // The copy lets the lock go before the caller check and the command run, so a command may
        // itself register another without locking this mutex twice.
        entry = found->second;
    }
    auto const& args = call.args;
    if (!args.is_object() || !args.contains("channel") || !args["channel"].is_string()
        || !args.contains("arg")) {
        call.reply.send(std::unexpected(std::string("The command needs a channel text and an arg")));
        return true;
    }
    if (!caller_guard(app, call.window, entry->rule.label, entry->rule.page)) {
        call.reply.send(std::unexpected(std::string("Not allowed")));
        return true;
    }
    // The command now owns the call and its reply; the caller's object is moved from, although
    // true is still returned.
    entry->command(app, std::move(call));
    return true;
}

void install_page_commands(shell::App const& app)
{
    (void)app.manage(std::make_shared<PageCommandRouter>()); // a second install keeps the first router
}

void register_page_command(shell::App const& app, std::string name, CallerRule rule, PageCommand command)
{
    // Each feature registers its own names once; a second registration keeps the first.
    (void)app.state<PageCommandRouter>().add(std::move(name), std::move(rule), std::move(command));
}

void answer_later(shell::App const& app, shell::PageCall call, std::string error)
{
    // The reply moves into the job, and the lambda is mutable because sending moves the error text
    // out of it.
    spawn_on_blocking_pool(
        app, [reply = std::move(call.reply), error = std::move(error)](shell::App const&) mutable {
            reply.send(std::unexpected(std::move(error)));
        });
}

bool route_page_call(shell::App const& app, shell::PageCall& call)
{
    auto const* router = app.try_state<PageCommandRouter>();
    return router && router->route(app, call);
}

bool caller_guard(
    shell::App const& app, std::string_view caller, std::string_view label, std::string_view page)
{
    if (caller != label)
        return false;
    auto window = app.window(label);
    if (!window)
        return false;
    auto url = window->url();
    if (!url)
        return false;
    return shell::app_page_path(*url) == page;
}

} // namespace zelvo
