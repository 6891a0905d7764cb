/*
 * Serves the page commands of three windows through one path that differs only in label and page.
 * The shape of the arguments is checked first, then the caller; a refusal is answered at once, and
 * a call that passes hands its reply to a job on the blocking pool. Each path sends the reply
 * exactly once.
 */
#include "panel/page_commands.hpp"

#include "hub/connector.hpp"
#include "startup/startup_job.hpp"

#include <string>

namespace zelvo {

namespace {

// The path of an application URL, without its query and fragment.
std::string_view url_path(std::string_view url)
{
    auto authority = url.find("://");
    if (authority == std::string_view::npos)
        return {};
    auto rest = url.substr(authority + 3);
    auto path_start = rest.find_first_of("/?#");
    if (path_start == std::string_view::npos || rest[path_start] != '/')
        return {};
    auto path = rest.substr(path_start);
    return path.substr(0, path.find_first_of("?#"));
}

void run_command(shell::App const& app, shell::PageCall call, std::string_view label, std::string_view page)
{
    auto const& args = call.args;
    // The order matters: indexing a const JSON object with a key it lacks is undefined, so
    // `contains` comes before `[]`. `arg` has to be present, but may be null.
    if (!args.is_object() || !args.contains("channel") || !args["channel"].is_string()
        || !args.contains("arg")) {
        call.reply.send(std::unexpected(std::string("The command needs a channel text and an arg")));
        return;
    }
    if (!caller_guard(app, call.window, label, page)) {
        call.reply.send(std::unexpected(std::string("Not allowed")));
        return;
    }
    // The reply moves into the job, which owns it from here on, so `call.reply` must not be used
    // after this.
    spawn_on_blocking_pool(app, [reply = std::move(call.reply)](shell::App const&) mutable {
        reply.send(std::unexpected(std::string(not_available_text)));
    });
}

} // namespace

// The label alone is not enough, since a window can show another page, so its present URL is
// checked too. A window that is gone or a URL that cannot be read counts as a refusal.
bool caller_guard(
    shell::App const& app, std::string_view caller, std::string_view label, std::string_view page)
{
    if (caller != label)
        return false;
    auto window = app.window(label);
    if (!window)
        return false;
    auto url = window->url();
    if (!url || !shell::is_app_origin(*url))
        return false;
    return url_path(*url) == page;
}

void avatar_command(shell::App const& app, shell::PageCall call)
{
    run_command(app, std::move(call), "avatar", "/avatar.html");
}

void bubble_command(shell::App const& app, shell::PageCall call)
{
    run_command(app, std::move(call), "bubble", "/speech.html");
}

void panel_command(shell::App const& app, shell::PageCall call)
{
    run_command(app, std::move(call), "panel", "/panel.html");
}

} // namespace zelvo
