/*
 * Keeps the helper program running and hands its reports on. run_fullscreen_watch starts a child,
 * read_reports polls its output together with a stop notice and passes changed reports to the
 * hook, and the child is killed and reaped before the next start. A run that printed a whole line
 * resets the failure count; the others bring the watcher closer to giving up. fullscreen_watch
 * supplies the hooks, storing a report and calling the cover decision under one hold of the shared
 * lock.
 */
#include "system/fullscreen_watch.hpp"

#include "app/service_threads.hpp"
#include "bird/bird_state.hpp"
#include "os/child_process.hpp"
#include "os/log.hpp"
#include "system/fullscreen_line.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/core.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zelvo {

namespace {

constexpr int most_runs_without_output = 6;

// Wakes a poll when a stop is asked.
class StopNotice {
public:
    explicit StopNotice(std::stop_token const& stop)
        : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , m_callback(stop, [this] {
            uint64_t one = 1;
            (void)!::write(m_fd.get(), &one, sizeof one);
        })
    {
    }
    int fd() const { return m_fd.get(); }

private:
    // Declared before m_callback, which writes to it and can run inside the constructor when a
    // stop was already asked. On destruction the callback goes first, so the descriptor is still
    // open for it.
    UniqueFd m_fd;
    std::stop_callback<std::function<void()>> m_callback;
};

struct RunOutcome {
    bool printed { false };
    FullscreenReport last;
};

// Reads one run's output until it ends, fails or turns unreadable, handing on
// each report that changes the last.
RunOutcome read_reports(UniqueFd const& output, StopNotice const& stop_notice,
    std::function<void(FullscreenReport const&)> const& report)
{
    RunOutcome outcome;
    FullscreenLineReader reader;
    std::array<char, fullscreen_line_limit> buffer;
    while (true) {
        std::array<pollfd, 2> watched { pollfd { output.get(), POLLIN, 0 },
            pollfd { stop_notice.fd(), POLLIN, 0 } };
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return outcome;
        }
        // The stop is looked at before the output, so a talkative helper cannot delay it. Nothing
        // reads the eventfd, so it stays ready once written.
        if (watched[1].revents != 0)
            return outcome;
        // With no timeout and no stop, the output is what woke the poll; a closed pipe shows here
        // as a count of 0.
        ssize_t count = ::read(output.get(), buffer.data(), buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (count <= 0)
            return outcome;
        bool readable = reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        outcome.printed = reader.printed();
        // Handled before `readable` is tested, since the read that makes the output unreadable can
        // still carry a valid newest report.
        if (auto const& next = reader.newest(); next && report_changed(outcome.last, *next)) {
            report(*next);
            outcome.last = *next;
        }
        if (!readable)
            return outcome;
    }
}

bool helper_exists(std::filesystem::path const& helper)
{
    // Any error of the query counts as missing, not only an absent file.
    std::error_code error;
    (void)std::filesystem::status(helper, error);
    return !error;
}

} // namespace

void run_fullscreen_watch(std::filesystem::path const& helper, pid_t watched,
    FullscreenWatchHooks const& hooks, std::stop_token const& stop)
{
    StopNotice stop_notice(stop);
    int failures = 0;
    while (!stop.stop_requested()) {
        if (!helper_exists(helper)) {
            diagnostic("Zelvo: full-screen watcher missing, detection disabled");
            return;
        }
        ChildSpec spec;
        spec.program = helper;
        spec.args = { fmt::format("{}", watched), "1500" };
        spec.capture_stdout = true;
        if (auto spawned = spawn_child(spec)) {
            auto outcome = read_reports(spawned->output, stop_notice, hooks.report);
            spawned->output.reset();
            // A helper that stopped talking, or talks nonsense, is ended rather than waited for.
            spawned->child.kill();
            spawned->child.wait();
            if (stop.stop_requested())
                return;
            if (outcome.printed)
                failures = 0;
            if (outcome.last.kind != 0) {
                auto none = outcome.last;
                none.kind = 0;
                hooks.report(none);
            }
        }
        ++failures;
        if (failures > most_runs_without_output) {
            diagnostic("Zelvo: full-screen watcher keeps failing, detection disabled");
            return;
        }
        // The wait doubles with `failures` up to a minute: 4, 8, 16, 32, 60 and 60 seconds, and
        // the seventh failure gives up above. After a run that printed, `failures` is 1 here, so
        // the wait is 4 seconds.
        if (!hooks.pause(
                std::min(std::chrono::milliseconds(2000 << failures), std::chrono::milliseconds(60000))))
            return;
    }
}

void fullscreen_watch(std::filesystem::path const& helper, shell::App const& app, FullscreenCover cover,
    std::stop_token const& stop)
{
    FullscreenWatchHooks hooks;
    hooks.report = [&](FullscreenReport const& report) {
        auto shared = shared_state(app).lock();
        shared->part<BirdState>().fullscreen = report;
        if (cover)
            cover(app, *shared);
    };
    hooks.pause = [&](std::chrono::milliseconds pause) { return pause_unless_stopped(stop, pause); };
    run_fullscreen_watch(helper, ::getpid(), hooks, stop);
}

} // namespace zelvo
