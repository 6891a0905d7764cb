#include "os/library_log.hpp"

#include <cstdlib>
#include <glib.h>
#include <mutex>
#include <string_view>

namespace zelvo {

namespace {

bool debugging_libraries()
{
    char const* wanted = std::getenv("ZELVO_DEBUG_LOG");
    char const* debug = std::getenv("G_MESSAGES_DEBUG");
    return (wanted && std::string_view(wanted) == "1") || (debug && *debug);
}

GLogWriterOutput quiet_writer(GLogLevelFlags level, GLogField const* fields, gsize count, gpointer)
{
    // A fatal error ends the process next: its reason is worth the line.
    if (level & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR))
        return g_log_writer_default(level, fields, count, nullptr);
    return G_LOG_WRITER_HANDLED;
}

} // namespace

void route_library_logs()
{
    // GLib accepts one writer per process and aborts on a second.
    static std::once_flag installed;
    std::call_once(installed, [] {
        if (!debugging_libraries()) {
            g_log_set_writer_func(quiet_writer, nullptr, nullptr);
            g_set_printerr_handler([](char const*) {});
        }
    });
}

} // namespace zelvo
