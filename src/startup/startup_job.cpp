#include "startup/startup_job.hpp"

#include "app/jobs.hpp"
#include "app/mood.hpp"
#include "app/shared.hpp"
#include "bird/bird_window.hpp"
#include "os/log.hpp"
#include "panel/panel_window.hpp"
#include "text/utf8.hpp"

#include <string>

namespace zelvo {

namespace {

std::string sqlite_version_of(Database& connection)
{
    auto statement = connection.prepare("SELECT sqlite_version()");
    if (!statement)
        return {};
    // A statement that expects parameters cannot run without them.
    if (statement->bind(1, nullptr))
        return {};
    auto row = statement->step();
    if (!row || !*row || statement->column_type(0) != ColumnType::Text)
        return {};
    return std::string(statement->column_text(0));
}

// A path as text: bytes that are not UTF-8 become U+FFFD.
std::string lossy_text(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for_each_code_point(bytes, [&](char32_t c) {
        append_utf8(text, c);
        return true;
    });
    return text;
}

} // namespace

void queue_startup_job(shell::App const& app)
{
    spawn_on_blocking_pool(app, startup_job);
}

void startup_job(shell::App const& app)
{
    std::string path;
    std::string version;
    {
        auto shared = shared_state(app).lock();
        if (!shared->store.settings.profile.asked && bird_shown(*shared)) {
            if (auto window = open_panel_window(app, *shared)) {
                place_panel(app, *shared);
                (void)window->show(); // a window that cannot show itself stays hidden; the panel still exists
                (void)window->set_focus(); // focus is a wish the window manager may refuse
            }
        }
        version = sqlite_version_of(shared->store.connection);
        path = lossy_text(shared->store.database_path.native());
    }
    // Written once the lock is free, so whoever reads this line knows the job is done with the state.
    diagnostic("Zelvo: data in {} (SQLite {})", path, version);
}

} // namespace zelvo
