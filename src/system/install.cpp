#include "system/install.hpp"

#include "app/desktop_geometry.hpp"
#include "app/jobs.hpp"
#include "app/page_channels.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "app/speech_calls.hpp"
#include "app/window_refresh.hpp"
#include "bird/bird_update.hpp"
#include "os/packaging.hpp"
#include "os/resources.hpp"
#include "os/speech.hpp"
#include "panel/dispatcher.hpp"
#include "panel/panel_commands.hpp"
#include "system/fullscreen_watch.hpp"
#include "system/start_at_login.hpp"

#include <atomic>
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

    register_held_channel(app, panel_command, "settings:startAtLogin",
        [](shell::App const& app, Shared& shared, nlohmann::json const& arg) -> ChannelAnswer {
            set_start_at_login(app, shared, arg.is_boolean() && arg.get<bool>());
            return nullptr;
        });

    // Set as the application goes: a line asked for after it is never started.
    auto closed = std::make_shared<std::atomic<bool>>(false);
    SpeechCalls speech;
    speech.start = [closed](shell::App const& app, std::string const& title) {
        // Decided here, under the Shared lock, which starts no child: the turn
        // keeps this line's place among later lines and stops, and a job starts it.
        auto turn = claim_speech_turn();
        spawn_on_blocking_pool(app, [closed, turn, title](shell::App const& app) {
            auto command = closed->load() ? std::nullopt : espeak_command();
            if (!command)
                return;
            // The bird opens its bill while the voice is heard, and stops when it ends by itself.
            start_speech(turn, *command, title, [app, title](bool speaking) {
                if (auto window = app.window(avatar_label))
                    (void)window->emit("zelvo:update", { { "speaking", speaking }, { "title", title } });
            });
        });
    };
    speech.stop = [](shell::App const&) { stop_speech(); };
    register_speech(app, std::move(speech));
    // No voice outlives the program, and no state handler runs after the application.
    app.at_teardown([closed] {
        closed->store(true);
        stop_speech_and_wait();
    });

    auto helper = resource_path("fullscreen-watch");
    start_service_thread(app, [app, helper](std::stop_token stop) {
        fullscreen_watch(helper, app, update_fullscreen_cover, stop);
    });
    if (packaged)
        start_service_thread(app, [app](std::stop_token) { startup_task_get(app); });
    return {};
}

} // namespace zelvo
