/*
 * Fills a Services value with callbacks that do their work only when called and hand a failure
 * back as a text. Both start-at-login callbacks ask for the autostart entry's path first, so that
 * switching and querying concern the same file.
 */
#include "shell/gtk/desktop_services.hpp"

#include "os/folders.hpp"
#include "os/resources.hpp"
#include "shell/gtk/autostart.hpp"

#include <gio/gio.h>

namespace zelvo::shell::gtk {

namespace {

std::expected<std::filesystem::path, std::string> program_file()
{
    std::error_code error;
    // The kernel's link names the running binary whatever the working directory is; the overload
    // with an error code reports a failure without throwing.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected("The program file cannot be found: " + error.message());
    return program;
}

} // namespace

std::expected<void, std::string> open_with_desktop(std::string const& url)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The message is copied into a string because it belongs to the GError, which is released
        // before the text is returned.
        std::string message = error ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        return std::unexpected("The link could not be opened: " + message);
    }
    return {};
}

Services desktop_services()
{
    Services services;
    services.data_dir = [] { return data_folder(); };
    services.resource_dir = [] { return resource_folder(); };
    services.set_start_at_login = [](bool on) -> std::expected<void, std::string> {
        auto entry = autostart_entry_path();
        if (!entry)
            return std::unexpected(entry.error());
        // Needed for switching off as well: when the program cannot be found, the entry is left as
        // it was.
        auto program = program_file();
        if (!program)
            return std::unexpected(program.error());
        return set_autostart(*entry, *program, on);
    };
    services.start_at_login = []() -> std::expected<bool, std::string> {
        auto entry = autostart_entry_path();
        if (!entry)
            return std::unexpected(entry.error());
        return autostart_enabled(*entry);
    };
    services.open_link = &open_with_desktop;
    return services;
}

} // namespace zelvo::shell::gtk
