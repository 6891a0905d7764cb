#pragma once

// The page commands: each feature registers its own (`avatar`, `bubble`,
// `panel`) with the rule of who may call it. The router checks the call's
// shape and its caller, then hands the call to the command, which returns at
// once and answers the page later.

#include "shell/app.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace zelvo {

// The window with this label, showing this page (a path such as
// "/panel.html") of the application's own origin.
struct CallerRule {
    std::string label;
    std::string page;
};

using PageCommand = std::function<void(shell::App const& app, shell::PageCall call)>;

class PageCommandRouter {
public:
    // False when a command of that name is there already.
    bool add(std::string name, CallerRule rule, PageCommand command);
    // False when no command has the call's name: the call is left untouched.
    bool route(shell::App const& app, shell::PageCall& call) const;

private:
    struct Entry {
        CallerRule rule;
        PageCommand command;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Entry, std::less<>> m_commands;
};

// Registers the router; once, by the setup step, before any feature installs itself.
void install_page_commands(shell::App const& app);

// Registers a feature's command.
void register_page_command(shell::App const& app, std::string name, CallerRule rule, PageCommand command);

// Answers the call with `error` from the blocking pool.
void answer_later(shell::App const& app, shell::PageCall call, std::string error);

// The application's page-call handler; false leaves the command unknown.
bool route_page_call(shell::App const& app, shell::PageCall& call);

// True when the calling window has the label and shows that page of the
// application's own origin (the path alone is compared).
bool caller_guard(
    shell::App const& app, std::string_view caller, std::string_view label, std::string_view page);

} // namespace zelvo
