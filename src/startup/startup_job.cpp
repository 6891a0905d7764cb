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
        path = valid_utf8(shared->store.database_path.native()); // a path need not be UTF-8
    }
    // Written once the lock is free, so whoever reads this line knows the job is done with the state.
    diagnostic("Zelvo: data in {} (SQLite {})", path, version);
}

} // namespace zelvo
