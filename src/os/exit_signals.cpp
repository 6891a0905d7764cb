/*
 * Carries a signal from its handler to ordinary code through a non-blocking pipe: the handler
 * writes the signal's number, and a thread blocked in poll reads it and calls the callback. The
 * handler can reach only globals, so the pipe's write end is published in an atomic, and a second
 * atomic flag keeps a second instance from starting.
 */
#include "os/exit_signals.hpp"

#include "os/log.hpp"
#include "os/system_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace zelvo {

namespace {

constexpr int kSignals[3] = { SIGTERM, SIGINT, SIGHUP };

std::atomic<int> s_write_fd { -1 };
std::atomic<bool> s_active { false };

extern "C" void on_exit_signal(int signal)
{
    // Only async-signal-safe work here: one non-blocking write; a full pipe already holds a
    // request.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signal);
    int fd = s_write_fd.load();
    if (fd >= 0) {
        [[maybe_unused]] auto ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

std::expected<std::unique_ptr<ExitSignals>, std::string> ExitSignals::start(ExitRequest on_exit)
{
    bool expected = false;
    if (!s_active.compare_exchange_strong(expected, true))
        return std::unexpected(std::string("exit signals are already handled"));

    std::unique_ptr<ExitSignals> signals(new ExitSignals());
    // Set before the thread starts, because run() reads it without a lock.
    signals->m_on_exit = std::move(on_exit);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        int error = errno;
        s_active.store(false);
        return std::unexpected(system_text(error));
    }
    signals->m_read.reset(fds[0]);
    signals->m_write.reset(fds[1]);
    try {
        signals->m_thread = std::thread([raw = signals.get()] { raw->run(); });
    } catch (std::system_error const& error) {
        s_active.store(false);
        return std::unexpected(std::string(error.what()));
    }

    // Published before the handlers go in, so that the first signal already finds the pipe.
    s_write_fd.store(signals->m_write.get());
    struct sigaction action { };
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &action, &signals->m_previous[i]);
    signals->m_installed = true;
    return signals;
}

// Must not run on the callback's own thread, which it joins. The old handlers return first, and
// the claim in s_active is given up last, so a new start cannot install its handlers in between.
ExitSignals::~ExitSignals()
{
    if (m_installed) {
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
        s_write_fd.store(-1);
    }
    m_stopping.store(true);
    unsigned char wake = 0;
    // Wakes the poll after m_stopping is set. If the pipe is full the write fails, but the bytes
    // in it wake the thread just as well.
    [[maybe_unused]] auto ignored = ::write(m_write.get(), &wake, 1);
    if (m_thread.joinable())
        m_thread.join();
    s_active.store(false);
}

void ExitSignals::run()
{
    unsigned char bytes[64];
    while (!m_stopping.load()) {
        pollfd watched { m_read.get(), POLLIN, 0 };
        // An interrupted poll goes on to the read, which returns -1 on an empty pipe, so the loop
        // below is skipped.
        if (::poll(&watched, 1, -1) < 0 && errno != EINTR)
            return;
        ssize_t count = ::read(m_read.get(), bytes, sizeof bytes);
        for (ssize_t i = 0; i < count && !m_stopping.load(); ++i) {
            // Zero is the destructor's wake byte; signal numbers are above zero. Two signals make
            // two calls, so the callback must bear repeats.
            if (bytes[i] == 0)
                continue;
            try {
                m_on_exit(0);
            } catch (std::exception const& error) {
                diagnostic("Zelvo: exit request failed: {}", error.what());
            }
        }
    }
}

} // namespace zelvo
