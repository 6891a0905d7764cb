// One `task:toggle` as the panel page sends it, through the dispatcher with
// the `Shared` lock, for 100, 1,000 and 10,000 tasks: the store's save, the
// outbox's look, the mood refresh and the snapshot sent to an open panel
// window, all included. Reports `bare_commits`, its time in bare one-row
// commits of the same run; the aim is at most 25 at 1,000 tasks.

#include "../tests/support/temp_folder.hpp"
#include "app/delayed_jobs.hpp"
#include "app/desktop_events.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "bare_commit.hpp"
#include "hub/hub.hpp"
#include "panel/dispatcher.hpp"
#include "panel/install.hpp"
#include "shell/headless/headless_backend.hpp"
#include "store/store.hpp"
#include "working_set.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t now = 1'750'000'000'000;

void BM_TaskToggle(benchmark::State& state)
{
    testing::TempFolder folder;
    Store store;
    store.connection = bench::open_file(folder / "zelvo.db");
    store.tasks = bench::working_set(static_cast<int>(state.range(0)), now);
    save_state(store);
    std::string const id = store.tasks.front().id;

    auto backend = std::make_shared<shell::HeadlessBackend>();
    shell::AppBuilder builder;
    builder.services(backend->services());
    builder.on_page_call(route_page_call);
    auto application = builder.build(backend);
    if (!application)
        throw std::runtime_error(application.error());
    auto app = (*application)->handle();
    Shared shared(std::move(store));
    (void)shared.add_part(mood_from(shared.store));
    (void)app.manage(std::make_shared<SharedCell>(std::move(shared)));
    (void)app.manage(std::make_shared<Hub>());
    install_service_threads(app);
    install_page_channels(app);
    install_desktop_events(app);
    install_delayed_jobs(app);
    if (auto installed = install_panel(app, {}); !installed)
        throw std::runtime_error(installed.error());
    release_service_threads(app);
    // The snapshot is built only for a panel window that exists.
    shell::WindowOptions options;
    options.label = "panel";
    options.page = "panel.html";
    options.visible = false;
    if (!app.create_window(std::move(options)))
        throw std::runtime_error("no panel window");

    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto answer = dispatch_panel_command(app, "task:toggle", id);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!answer)
            throw std::runtime_error(answer.error());
    }
    bench::report_bare_commits(state, seconds);
    (*application).reset();
}
BENCHMARK(BM_TaskToggle)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zelvo
