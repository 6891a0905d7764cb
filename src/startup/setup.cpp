#include "startup/setup.hpp"

#include "avatar/bird_position.hpp"
#include "avatar/bird_threads.hpp"
#include "avatar/bird_window.hpp"
#include "avatar/tray.hpp"
#include "hub/http_agent.hpp"
#include "hub/hub.hpp"
#include "hub/hub_threads.hpp"
#include "hub/token_vault.hpp"
#include "jira/jira_connector.hpp"
#include "mail/mail_source.hpp"
#include "os/aes_gcm_protector.hpp"
#include "os/clock.hpp"
#include "os/folders.hpp"
#include "os/packaging.hpp"
#include "os/private_files.hpp"
#include "os/resources.hpp"
#include "reader/ai_reader.hpp"
#include "slack/slack_connector.hpp"
#include "startup/context.hpp"
#include "startup/installation.hpp"
#include "startup/open_data.hpp"
#include "startup/shared.hpp"
#include "startup/startup_job.hpp"
#include "startup/threads.hpp"
#include "system/system_threads.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace zelvo {

namespace {

namespace fs = std::filesystem;

constexpr int64_t reading_delay_ms = 180'000;

int32_t window_coordinate(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(
        std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<int32_t>::min()),
            static_cast<double>(std::numeric_limits<int32_t>::max())));
}

void build_hub(shell::App const& app, fs::path const& data_folder)
{
    auto installation
        = read_installation_settings(kSystemInstallationFile, user_installation_file(data_folder));
    auto http = build_http_agent();
    auto vault = load_vault(data_folder, system_data_protector());
    auto outlook = std::make_shared<OutlookReader>(OutlookReader { resource_path("outlook-read.ps1") });

    auto runner = std::make_shared<ClaudeRunner>();
    runner->folder = data_folder / "claude-run";
    (void)create_private_folder(runner->folder);

    auto slack = std::make_shared<SlackConnector>(installation.slack_client_id, vault, http);
    auto pipeline = std::make_shared<MailPipeline>(
        MailPipeline { installation.tracker_site, installation.deliverables_sender,
            installation.deliverables_subject, installation.deliverables_column, outlook });
    auto outlook_mail = std::make_shared<MailSource>(pipeline, "outlook");
    auto jira_mail = std::make_shared<MailSource>(pipeline, "jira-mail");
    auto deliverables = std::make_shared<MailSource>(pipeline, "deliverables");
    auto mail = std::make_shared<MailSource>(pipeline, "mail");
    auto jira = std::make_shared<JiraConnector>(installation.tracker_site, vault, http, jira_mail);
    auto reader = std::make_shared<AiReader>(
        project_manager_addresses(installation), company_mail_domain(installation), runner, reading_delay_ms);

    auto hub = std::make_shared<Hub>();
    hub->sources = { slack, outlook_mail, jira, deliverables, mail };
    hub->reader = reader;
    hub->shell = outlook;
    app.manage(std::move(hub));
}

std::expected<void, std::string> create_bird_window(shell::App const& app, Shared const& shared)
{
    auto const& settings = shared.store.settings;
    Point start = settings.avatar_pos ? *settings.avatar_pos : default_avatar_position(app, settings);
    Point home = avatar_home_position(settings, list_monitors(app), start);

    double const size = static_cast<double>(settings.mascot_size);
    shell::WindowOptions options;
    options.label = "avatar";
    options.page = "avatar.html";
    options.title = "Zelvo";
    options.inner_size = { 88 + size, 58 + size };
    options.resizable = false;
    options.minimizable = false;
    options.maximizable = false;
    options.closable = true;
    options.visible = false;
    options.transparent = true;
    options.decorations = false;
    options.always_on_top = true;
    options.focused = false;
    options.focusable = false;
    options.skip_taskbar = true;
    options.shadow = false;
    options.content_protected = !settings.allow_capture;
    options.init_script = avatar_bridge_script();
    options.navigation = [](std::string_view url) { return shell::is_app_origin(url); };
    options.download = [](std::string_view) { return false; };
    options.on_event = on_avatar_window_event;
    auto window = app.create_window(std::move(options));
    if (!window)
        return std::unexpected(window.error());
    (void)window->set_position({ window_coordinate(home.x), window_coordinate(home.y) });
    (void)window->set_ignore_cursor_events(true);
    return {};
}

std::expected<void, std::string> create_tray(shell::App const& app, Shared const& shared)
{
    auto menu = build_tray_menu(app, shared);
    if (!menu)
        return std::unexpected(menu.error());
    auto icon = tray_icon_for(shared.store.settings.colorway);
    if (!icon) {
        if (auto const* context = app.try_state<AppContext>(); context && context->default_window_icon)
            icon = context->default_window_icon;
    }
    if (!icon)
        return std::unexpected(std::string("No image is available for the tray icon"));
    shell::TrayOptions options;
    options.id = "main";
    options.tooltip = "Zelvo";
    options.icon = std::move(*icon);
    options.menu = std::move(*menu);
    options.menu_on_left_click = false;
    options.on_event = [app](shell::TrayEvent const& event) { on_tray_click(app, event); };
    auto tray = app.create_tray(std::move(options));
    if (!tray)
        return std::unexpected(tray.error());
    return {};
}

void start_background_threads(shell::App const& app)
{
    start_hover_watch(app);
    fs::path helper = resource_path("fullscreen-watch");
    spawn_thread([app, helper] { fullscreen_watch(helper, app); });
    spawn_thread([app] { idle_watch(app); });
    start_avatar_loop(app);
    if (is_packaged_install())
        spawn_thread([app] { startup_task_get(app); });
    start_hub_threads(app);
    start_updater_thread(app);
    spawn_thread([app] { reminder_loop(app); });
}

} // namespace

std::expected<void, std::string> setup_app(shell::App const& app)
{
    auto data_folder = app.data_dir();
    if (!data_folder)
        return std::unexpected(data_folder.error());
    if (auto created = create_private_folder(*data_folder); !created)
        return std::unexpected(created.error());

    auto store = open_data(*data_folder,
        { .older_database = older_database_path(),
            .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); } });
    if (!store)
        return std::unexpected(store.error());
    app.manage(std::make_shared<SharedCell>(build_shared(std::move(*store), now_ms())));

    build_hub(app, *data_folder);

    {
        auto shared = shared_state(app).lock();
        if (auto made = create_bird_window(app, *shared); !made)
            return made;
        if (auto made = create_tray(app, *shared); !made)
            return made;
        apply_bird_visibility(app, *shared);
        check_asleep(app, *shared);
    }

    start_background_threads(app);
    queue_startup_job(app);
    return {};
}

} // namespace zelvo
