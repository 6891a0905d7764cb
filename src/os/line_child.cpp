#include "os/line_child.hpp"

#include "os/child_streams.hpp"
#include "os/log.hpp"

#include <thread>

namespace zelvo {

namespace {

// Cuts a byte stream into lines for the handler.
class LineSplitter {
public:
    explicit LineSplitter(LineHandler const& on_line)
        : m_on_line(on_line)
    {
    }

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
    read_lines(*spawned, spec.input.value_or(std::string()), on_line);
    return spawned->child.wait();
}

std::expected<Child, std::string> start_line_child(
    ChildSpec spec, LineHandler on_line, std::function<void()> on_end)
{
    spec = lines_only(std::move(spec));
    auto spawned = spawn_child(spec);
    if (!spawned)
        return std::unexpected(spawned.error());
    Child child = std::move(spawned->child);
    try {
        std::thread([spawned = std::move(*spawned), program = spec.program.string(),
                        input = spec.input.value_or(std::string()), on_line = std::move(on_line),
                        on_end = std::move(on_end)]() mutable {
            try {
                read_lines(spawned, input, on_line);
            } catch (std::exception const& error) {
                diagnostic("Zelvo: reading {} failed: {}", program, error.what());
            }
            try {
                if (on_end)
                    on_end();
            } catch (std::exception const& error) {
                diagnostic("Zelvo: reading {} failed: {}", program, error.what());
            }
        }).detach();
    } catch (std::system_error const& error) {
        return std::unexpected("cannot run " + spec.program.string() + ": " + error.what());
    }
    return child;
}

} // namespace zelvo
