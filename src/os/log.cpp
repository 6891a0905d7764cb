#include "os/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace zelvo {

namespace {
std::mutex s_mutex;
DiagnosticSink s_sink;
} // namespace

void diagnostic(std::string_view line)
{
    std::lock_guard lock(s_mutex);
    if (s_sink) {
        s_sink(line);
        return;
    }
    // One write per line so lines from several threads never interleave.
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void set_diagnostic_sink(DiagnosticSink sink)
{
    std::lock_guard lock(s_mutex);
    s_sink = std::move(sink);
}

} // namespace zelvo
