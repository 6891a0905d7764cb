/*
 * Runs tasks on the UI thread, looks up windows and carries an exit request through to the
 * backend's stop. The mutex covers only short reads and writes of the shared fields and is free
 * while handlers run, since they get a handle whose methods take it.
 */
#include "shell/app_core.hpp"

#include "os/log.hpp"

namespace zelvo::shell {

// Exceptions end here and are logged under the name in `what`, so a throwing handler does not cut
// off the steps after it, such as stopping the backend.
void guard(char const* what, std::function<void()> const& body)
{
    try {
        body();
    } catch (std::exception const& error) {
        diagnostic("Zelvo: {} failed: {}", what, error.what());
    } catch (...) {
        diagnostic("Zelvo: {} failed: unknown exception", what);
    }
}

bool AppCore::has_window(std::string_view label)
{
    std::lock_guard lock(mutex);
    return windows.contains(label);
}

std::expected<void, std::string> AppCore::run_on_ui(
    std::move_only_function<std::expected<void, std::string>()> task)
{
    // Running at once gives the caller the real result and needs no wait on the thread it is
    // already on.
    if (ui.on_ui_thread())
        return task();
    // The caller does not wait; a failure on the UI thread is dropped.
    if (!ui.post([task = std::move(task)]() mutable { (void)task(); }))
        return std::unexpected(std::string(ui_stopped_text));
    return {};
}

void AppCore::handle_exit_request(std::optional<int> code)
{
    {
        std::lock_guard lock(mutex);
        // Several requests may be queued; once one has gone through, later ones end here without
        // reaching the run handler.
        if (stopped)
            return;
    }
    App app = handle();
    RunEvent request = ExitRequested { code };
    if (run)
        guard("the run handler", [&] { run(app, request); });
    // If the handler threw, the exit still goes by whatever it had left in the event.
    if (std::get<ExitRequested>(request).prevented)
        return;
    RunEvent exit = Exit { code.value_or(0) };
    if (run)
        guard("the run handler", [&] { run(app, exit); });
    {
        std::lock_guard lock(mutex);
        stopped = true;
        // The code is read back from the event because the handler gets it by reference and may
        // change it. It is stored before the stop, so it is in place when the loop ends.
        exit_code = std::get<Exit>(exit).code;
    }
    backend->stop();
}

} // namespace zelvo::shell
