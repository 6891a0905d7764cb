#pragma once

#include "os/unique_fd.hpp"

#include <atomic>
#include <csignal>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zelvo {

// Turns the end of the session (SIGTERM, SIGINT, SIGHUP) into an exit request with code 0,
// so that the shell runs its exit save instead of the process dying mid-write. The signal
// handler only writes a byte into a pipe; a thread of its own reads it and calls the
// callback, from which the shell queues its exit on the UI thread. One at a time per process.
class ExitSignals {
public:
    using ExitRequest = std::function<void(int code)>;

    [[nodiscard]] static std::expected<std::unique_ptr<ExitSignals>, std::string> start(ExitRequest on_exit);
    // Puts the previous handlers back and stops the thread.
    ~ExitSignals();
    ExitSignals(ExitSignals const&) = delete;
    ExitSignals& operator=(ExitSignals const&) = delete;

private:
    ExitSignals() = default;
    void run();

    ExitRequest m_on_exit;
    UniqueFd m_read;
    UniqueFd m_write;
    std::atomic<bool> m_stopping { false };
    struct sigaction m_previous[3] {};
    bool m_installed = false;
    std::thread m_thread;
};

} // namespace zelvo
