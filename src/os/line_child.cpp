/*
 * Starts a child process and turns its output into lines, either on the calling thread or on a
 * reader thread owned by a LineChild. Both ways force the same capture settings, pump the pipes
 * through a LineSplitter and flush its last unfinished line at the end. A LineChild also keeps the
 * write end of a pipe whose read end the reader watches, so the reading can be ended while the
 * output is still open.
 */
#include "os/line_child.hpp"

#include "os/child_streams.hpp"
#include "os/log.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace zelvo {

namespace {

// Cuts a byte stream into lines for the handler.
class LineSplitter {
public:
    // Keeps a reference, so the handler must outlive the splitter.
    explicit LineSplitter(LineHandler const& on_line)
        : m_on_line(on_line)
    {
    }

    // Chunks may break anywhere: "a\r" then "\nb" delivers "a" and keeps "b" for the next feed or
    // finish(). The view given to the handler points into m_pending and holds only during the
    // call.
    void feed(std::string_view bytes)
    {
        m_pending.append(bytes);
        std::size_t start = 0;
        for (auto end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n', start)) {
            deliver(std::string_view(m_pending).substr(start, end - start));
            start = end + 1;
        }
        m_pending.erase(0, start);
    }

    void finish()
    {
        if (!m_pending.empty())
            deliver(m_pending);
        m_pending.clear();
    }

private:
    void deliver(std::string_view line)
    {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (m_on_line)
            m_on_line(line);
    }

    LineHandler const& m_on_line;
    std::string m_pending;
};

void read_lines(SpawnedChild& spawned, std::string const& input, LineHandler const& on_line)
{
    LineSplitter splitter(on_line);
    // No stop descriptor and no error pipe: the reading lasts until the output ends.
    pump_child_streams(
        std::move(spawned.input), input, std::move(spawned.output), UniqueFd(), -1,
        [&](std::string_view bytes) { splitter.feed(bytes); }, nullptr);
    splitter.finish();
}

ChildSpec lines_only(ChildSpec spec)
{
    spec.capture_stdout = true;
    spec.capture_stderr = false;
    return spec;
}

} // namespace

std::expected<ChildExit, std::string> run_child_lines(ChildSpec spec, LineHandler const& on_line)
{
    spec = lines_only(std::move(spec));
    auto spawned = spawn_child(spec);
    if (!spawned)
        return std::unexpected(spawned.error());
    // The output is drained before the wait, since a child blocked on a full pipe would never
    // exit.
    read_lines(*spawned, spec.input.value_or(std::string()), on_line);
    return spawned->child.wait();
}

LineChild& LineChild::operator=(LineChild&& other) noexcept
{
    if (this != &other) {
        // The old child must be stopped before the members are replaced: assigning over a running
        // jthread joins it, and that would last as long as the child's output.
        stop();
        m_child = std::move(other.m_child);
        m_stop = std::move(other.m_stop);
        m_reader = std::move(other.m_reader);
    }
    return *this;
}

LineChild::~LineChild()
{
    stop();
}

ChildExit LineChild::join_reader(ChildExit exit, bool early)
{
    if (early && m_stop) {
        // The child is gone, but a helper of its may still hold the output open.
        char const byte = 1;
        [[maybe_unused]] auto ignored = ::write(m_stop.get(), &byte, 1);
    }
    if (m_reader.joinable())
        m_reader.join();
    // Closed only after the join, while no reader is left to watch the other end.
    m_stop.reset();
    return exit;
}

ChildExit LineChild::wait()
{
    // The child is reaped before join_reader runs, and `false` lets the reader take everything
    // still in the pipe.
    return join_reader(m_child.wait(), false);
}

ChildExit LineChild::stop()
{
    // A child that has already ended is not sent a kill.
    if (m_child && !m_child.try_wait())
        m_child.kill();
    return join_reader(m_child.wait(), true);
}

std::expected<LineChild, std::string> start_line_child(
    ChildSpec spec, LineHandler on_line, std::function<void()> on_end)
{
    spec = lines_only(std::move(spec));
    int stop_fds[2];
    if (::pipe2(stop_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::unexpected("cannot run " + spec.program.string() + ": " + std::strerror(errno));
    UniqueFd stop_read(stop_fds[0]);
    LineChild owner;
    owner.m_stop.reset(stop_fds[1]);
    auto spawned = spawn_child(spec);
    if (!spawned)
        return std::unexpected(spawned.error());
    // Handed to `owner` before the thread is made, so that a failure to start the thread still
    // cleans up the child.
    owner.m_child = std::move(spawned->child);
    try {
        owner.m_reader
            = std::jthread([input = std::move(spawned->input), output = std::move(spawned->output),
                               stop = std::move(stop_read), program = spec.program.string(),
                               text = spec.input.value_or(std::string()), on_line = std::move(on_line),
                               on_end = std::move(on_end)]() mutable {
                  try {
                      LineSplitter splitter(on_line);
                      pump_child_streams(
                          std::move(input), text, std::move(output), UniqueFd(), stop.get(),
                          [&](std::string_view bytes) { splitter.feed(bytes); }, nullptr);
                      splitter.finish();
                  } catch (std::exception const& error) {
                      diagnostic("Zelvo: reading {} failed: {}", program, error.what());
                  }
                  // A separate try, so on_end runs even when reading or a line handler threw. It
                  // must not stop or destroy this LineChild, which would join its own thread.
                  try {
                      if (on_end)
                          on_end();
                  } catch (std::exception const& error) {
                      diagnostic("Zelvo: reading {} failed: {}", program, error.what());
                  }
              });
    } catch (std::system_error const& error) {
        // `owner` kills and reaps the child as it goes.
        return std::unexpected("cannot run " + spec.program.string() + ": " + error.what());
    }
    return owner;
}

} // namespace zelvo
