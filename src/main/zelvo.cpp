#include "os/exit_signals.hpp"
#include "os/folders.hpp"
#include "os/library_log.hpp"
#include "os/log.hpp"
#include "shell/gtk/desktop_backend.hpp"
#include "shell/gtk/desktop_services.hpp"
#include "startup/program.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace {

// Threads are still running: the process ends at once, without tearing down
// what they use.
[[noreturn]] void end_process(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

[[noreturn]] void could_not_start(std::string const& error)
{
    zelvo::diagnostic("Zelvo could not start: {}", error);
    end_process(1);
}

} // namespace

int main(int argc, char** argv)
{
    namespace gtk = zelvo::shell::gtk;
    // Before GTK or any other library can log: standard error is for our own lines.
    zelvo::route_library_logs();

    // A second start hands its arguments to the running Zelvo and ends before
    // it touches any data.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::error_code no_folder;
    std::string working_dir = std::filesystem::current_path(no_folder).string();
    auto socket = gtk::instance_socket_path(zelvo::kAppIdentifier);
    if (!socket)
        could_not_start(socket.error());
    auto claim = gtk::claim_instance(*socket, args, working_dir);
    if (!claim)
        could_not_start(claim.error());
    if (std::holds_alternative<gtk::HandedOver>(*claim))
        end_process(0);

    auto backend = gtk::make_desktop_backend(std::get<gtk::InstanceListener>(std::move(*claim)));
    if (!backend)
        could_not_start(backend.error());
    auto application = zelvo::build_program(std::move(*backend), gtk::desktop_services());
    if (!application)
        could_not_start(application.error());
    zelvo::shell::Application* running = application->release();

    // The end of the session asks for an exit like the menu's Quit, so the exit save runs.
    zelvo::shell::App app = running->handle();
    auto signals = zelvo::ExitSignals::start([app](int code) { app.exit(code); });
    if (!signals)
        zelvo::diagnostic("Zelvo: the end of the session will not be noticed: {}", signals.error());
    end_process(running->run());
}
