#pragma once

// Which page may call which command. Pages are served on one origin,
// "zelvo://localhost"; a page anywhere else calls nothing. The list names each
// command with the window labels that may call it; anything not listed is
// refused before any handler runs. The application hands its list over.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::shell {

inline constexpr std::string_view app_scheme = "zelvo";
inline constexpr std::string_view app_host = "localhost";

// The shell's own commands behind a page's event helpers: `event:listen` with
// {"event": name} answers a new listener id (a number); `event:unlisten` with
// {"event": name, "id": id} answers null. The page keeps its own handlers: an
// event emitted to a window reaches its page whether or not it listens.
inline constexpr std::string_view listen_command = "event:listen";
inline constexpr std::string_view unlisten_command = "event:unlisten";
inline constexpr std::string_view emit_command = "event:emit";

// True only for "zelvo://localhost" URLs (scheme without regard to case, host
// exactly "localhost"; port, user, path, query and fragment play no part).
bool is_app_origin(std::string_view url);

// The path of an application URL ("/panel.html"), without query and
// fragment; absent for any other URL.
std::optional<std::string_view> app_page_path(std::string_view url);

// "zelvo://localhost/" followed by the page ("panel.html" or "/panel.html").
std::string app_url(std::string_view page);

struct AccessRule {
    std::string command;
    std::string window; // the exact label
    bool operator==(AccessRule const&) const = default;
};

using AccessList = std::vector<AccessRule>;

// The check made before a page call reaches any handler.
bool access_allowed(
    AccessList const& list, std::string_view window, std::string_view url, std::string_view command);

} // namespace zelvo::shell
