#include "startup/setup.hpp"

#include "app/mood.hpp"
#include "app/page_commands.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "avatar/install.hpp"
#include "hub/http_agent.hpp"
#include "hub/hub.hpp"
#include "hub/install.hpp"
#include "hub/token_vault.hpp"
#include "jira/jira_connector.hpp"
#include "mail/mail_source.hpp"
#include "os/aes_gcm_protector.hpp"
#include "os/clock.hpp"
#include "os/folders.hpp"
#include "os/private_files.hpp"
#include "os/resources.hpp"
#include "panel/install.hpp"
#include "reader/ai_reader.hpp"
#include "slack/slack_connector.hpp"
#include "startup/context.hpp"
#include "startup/installation.hpp"
#include "startup/open_data.hpp"
#include "startup/startup_job.hpp"
#include "system/install.hpp"

#include <thread>

namespace zelvo {

namespace {

namespace fs = std::filesystem;

constexpr int64_t reading_delay_ms = 180'000;

std::shared_ptr<Hub> build_hub(fs::path const& data_folder)
{
    auto installation
        = read_installation_settings(kSystemInstallationFile, user_installation_file(data_folder));
    auto http = build_http_agent();
    auto vault = load_vault(data_folder, system_data_protector());
    auto outlook = std::make_shared<OutlookReader>(OutlookReader { resource_path("outlook-read.ps1") });

    auto runner = std::make_shared<ClaudeRunner>();
    runner->folder = data_folder / "claude-run";
    // Without the folder the reader fails each run and says why; the start goes on.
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
    return hub;
}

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
    install_page_commands(app);

    install_hub(app, build_hub(*data_folder));
    install_panel(app);
    auto const* context = app.try_state<AppContext>();
    if (auto installed = install_bird(app, context ? context->default_window_icon : std::nullopt); !installed)
        return installed;
    install_system(app, loaded_at);
    release_service_threads(app);

    queue_startup_job(app);
    return {};
}

} // namespace zelvo
