#include "startup/setup.hpp"

#include "app/delayed_jobs.hpp"
#include "app/desktop_events.hpp"
#include "app/feature_setup.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "bird/install.hpp"
#include "hub/install.hpp"
#include "jira/install.hpp"
#include "mail/install.hpp"
#include "os/clock.hpp"
#include "os/folders.hpp"
#include "os/private_files.hpp"
#include "panel/install.hpp"
#include "reader/install.hpp"
#include "reminders/install.hpp"
#include "slack/install.hpp"
#include "startup/context.hpp"
#include "startup/installation.hpp"
#include "startup/open_data.hpp"
#include "startup/startup_job.hpp"
#include "system/install.hpp"
#include "updater/install.hpp"

#include <thread>

namespace zelvo {

namespace {

// The features in start-up order; each may use only those before it. Their
// service threads start in this order too, once all are in.
constexpr FeatureInstall features[] = {
    install_reader,
    install_hub,
    install_mail,
    install_slack,
    install_jira,
    install_panel,
    install_bird,
    install_reminders,
    install_system,
    install_updater,
};

} // namespace

std::expected<void, std::string> setup_app(shell::App const& app, SetupOptions const& options)
{
    auto data_folder = app.data_dir();
    if (!data_folder)
        return std::unexpected(data_folder.error());
    if (auto created = create_private_folder(*data_folder); !created)
        return std::unexpected(created.error());

    auto store = open_data(*data_folder,
        { .older_database = older_database_path(),
            .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
            .database = options.database });
    if (!store)
        return std::unexpected(store.error());
    auto loaded_at = now_ms();
    Shared shared(std::move(*store));
    (void)shared.add_part(mood_from(shared.store)); // a new state: no part yet
    (void)app.manage(std::make_shared<SharedCell>(std::move(shared))); // the setup step runs once
    install_service_threads(app);
    install_page_channels(app);
    install_desktop_events(app);
    install_delayed_jobs(app);

    auto const* context = app.try_state<AppContext>();
    FeatureSetup const setup { .data_folder = *data_folder,
        .installation
        = read_installation_settings(kSystemInstallationFile, user_installation_file(*data_folder)),
        .loaded_at = loaded_at,
        .window_icon = context ? context->default_window_icon : std::nullopt };
    for (auto install : features)
        if (auto installed = install(app, setup); !installed)
            return installed;
    // From here on the UI thread only queues work; it never waits for the state.
    shared_state(app).forbid_waiting_on([app] { return app.on_ui_thread(); });
    release_service_threads(app);

    queue_startup_job(app);
    return {};
}

} // namespace zelvo
