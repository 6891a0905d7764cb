#include "system/install.hpp"

#include "app/desktop_geometry.hpp"
#include "app/service_threads.hpp"
#include "app/setting_setters.hpp"
#include "app/shared.hpp"
#include "app/speech_calls.hpp"
#include "app/window_refresh.hpp"
#include "bird/bird_update.hpp"
#include "os/packaging.hpp"
#include "os/resources.hpp"
#include "os/speech.hpp"
#include "panel/panel_commands.hpp"
#include "system/fullscreen_watch.hpp"
#include "system/start_at_login.hpp"
#include "system/system_threads.hpp"

#include <memory>

namespace zelvo {

std::expected<void, std::string> install_system(shell::App const& app, FeatureSetup const&)
{
    bool packaged = is_packaged_install();
    (void)app.manage(std::make_shared<LoginStart>(LoginStart { .packaged = packaged,
        .startup_task = [app](std::string_view action) { return autostart_task_call(app, action); },
        .emit_panel_data = [](shell::App const& app, Shared& shared) { emit_panel_data(app, shared); },
        .send_panel_command
        = [](shell::App const& app, Shared& shared,
              nlohmann::json const& payload) { send_panel_command(app, shared, payload); } }));

    SettingSetters setters;
    setters.start_at_login
        = [](shell::App const& app, Shared& shared, bool on) { set_start_at_login(app, shared, on); };
    register_setting_setters(app, std::move(setters));

    SpeechCalls speech;
    speech.start = [](shell::App const& app, std::string const& title) {
        auto command = espeak_command();
        if (!command)
            return;
        // The bird opens its bill while the voice is heard, and stops when it ends by itself.
        start_speech(*command, title, [app, title](bool speaking) {
            if (auto window = app.window(avatar_label))
                (void)window->emit("zelvo:update", { { "speaking", speaking }, { "title", title } });
        });
    };
    speech.stop = [](shell::App const&) { stop_speech(); };
    register_speech(app, std::move(speech));
    // No voice outlives the program, and no state handler runs after the application.
    app.at_teardown([] { stop_speech_and_wait(); });

    auto helper = resource_path("fullscreen-watch");
    start_service_thread(app, [app, helper](std::stop_token stop) {
        fullscreen_watch(helper, app, update_fullscreen_cover, stop);
    });
    if (packaged)
        start_service_thread(app, [app](std::stop_token) { startup_task_get(app); });
    else
        start_service_thread(app, [app](std::stop_token stop) { updater_loop(app, std::move(stop)); });
    return {};
}

} // namespace zelvo
