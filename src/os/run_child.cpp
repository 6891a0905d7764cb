/*
 * Runs a child with two threads: the pump thread moves its input and output through the pipes,
 * while the caller watches for the exit and the deadline. The pump fills run.out and run.err,
 * which the caller must not touch before the join, and sets StreamsDone once the pipes have ended.
 * A separate stop pipe lets the caller end the pump while another process still holds the child's
 * pipes open.
 */
#include "os/run_child.hpp"

#include "os/child_streams.hpp"
#include "os/log.hpp"
#include "os/system_text.hpp"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>

namespace zelvo {

namespace {

constexpr std::chrono::milliseconds kPollStep { 100 };

// A descriptor that becomes readable when the child ends, so that a quick child is not held
// for a whole poll step; empty where the kernel has none.
UniqueFd open_exit_notice(pid_t pid)
{
#ifdef SYS_pidfd_open
    // A failed call gives -1, so the descriptor is empty and wait_step falls back to sleeping.
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

void wait_step(UniqueFd const& exit_notice, std::chrono::milliseconds step)
{
    // Waking early for whatever reason does no harm, since the loop in run_child asks try_wait
    // again.
    if (exit_notice) {
        pollfd watched { exit_notice.get(), POLLIN, 0 };
        ::poll(&watched, 1, static_cast<int>(step.count()));
    } else {
        std::this_thread::sleep_for(step);
    }
}

struct StreamsDone {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

} // namespace

std::expected<ChildRun, std::string> run_child(
    ChildSpec const& spec, std::optional<std::chrono::milliseconds> timeout)
{
    using Clock = std::chrono::steady_clock;
    // A plain time point and a flag: GCC 12 warns falsely on an optional one here.
    bool const has_deadline = timeout.has_value();
    // Without a timeout this is merely the present moment, so has_deadline must be checked before
    // each use.
    Clock::time_point const deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));

    int stop_fds[2];
    if (::pipe2(stop_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::unexpected("cannot run " + spec.program.string() + ": " + system_text(errno));
    UniqueFd stop_read(stop_fds[0]), stop_write(stop_fds[1]);

    auto spawned = spawn_child(spec);
    if (!spawned)
        return std::unexpected(spawned.error());
    Child& child = spawned->child;

    ChildRun run;
    StreamsDone streams;
    std::thread pump;
    try {
        pump = std::thread([&, input = std::move(spawned->input), output = std::move(spawned->output),
                               errors = std::move(spawned->errors)]() mutable {
            try {
                pump_child_streams(
                    std::move(input), spec.input ? std::string_view(*spec.input) : std::string_view(),
                    std::move(output), std::move(errors), stop_read.get(),
                    [&](std::string_view bytes) { run.out.append(bytes); },
                    [&](std::string_view bytes) { run.err.append(bytes); });
            } catch (std::exception const& error) {
                diagnostic("Zelvo: reading {} failed: {}", spec.program.string(), error.what());
            }
            // Reached after a failed pump too; otherwise a caller without a deadline would wait
            // for ever.
            std::lock_guard lock(streams.mutex);
            streams.done = true;
            streams.changed.notify_all();
        });
    } catch (std::system_error const& error) {
        // The child is killed and reaped by its owner on the way out.
        return std::unexpected("cannot run " + spec.program.string() + ": " + error.what());
    }

    auto exit_notice = open_exit_notice(child.pid());
    while (true) {
        if (auto exit = child.try_wait()) {
            run.exit = *exit;
            // The child has ended; its output ends when the last helper holding the pipes does.
            std::unique_lock lock(streams.mutex);
            auto finished = [&] { return streams.done; };
            if (has_deadline)
                streams.changed.wait_until(lock, deadline, finished);
            else
                streams.changed.wait(lock, finished);
            // A child that ended in time can still count as timed out, when a helper keeps the
            // pipes open past the deadline. run.exit keeps the child's own result.
            if (!streams.done) {
                run.timed_out = true;
                child.kill();
            }
            break;
        }
        auto now = Clock::now();
        if (has_deadline && now >= deadline) {
            run.timed_out = true;
            child.kill();
            run.exit = child.wait();
            break;
        }
        auto step = kPollStep;
        // Rounded up: with 40.3 ms left the step is 41 ms. Rounding down would make it 0 in the
        // last millisecond and spin the loop.
        if (has_deadline)
            step = std::min(step, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        wait_step(exit_notice, step);
    }

    char const stop = 1;
    // stop_read is still open here, so this raises no SIGPIPE even when the pump has already
    // ended.
    [[maybe_unused]] auto ignored = ::write(stop_write.get(), &stop, 1);
    // The pump holds references to run, streams and spec, so it must end before this function
    // returns.
    pump.join();
    return run;
}

} // namespace zelvo
