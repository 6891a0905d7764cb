/*
 * Stores one panel size for a whole burst of resizes. Each resize raises a shared token and starts
 * a timer that carries its value, and the save goes on only if no later resize has raised the
 * token again.
 */
#include "panel/panel_geometry.hpp"

#include "app/delayed_jobs.hpp"
#include "app/shared.hpp"
#include "panel/panel_state.hpp"
#include "panel/panel_window.hpp"

#include <cmath>
#include <cstdlib>

namespace zelvo {

namespace {

// A size this close to the one the program set is the program's own resize.
constexpr int64_t own_resize_slack = 2;

bool near(uint32_t a, uint32_t b)
{
    // Widened to signed 64 bits first, because the unsigned difference would wrap: 598 against 600
    // gives -2, which still counts as near.
    return std::llabs(static_cast<int64_t>(a) - static_cast<int64_t>(b)) <= own_resize_slack;
}

} // namespace

void panel_resized_job(shell::App const& app)
{
    uint64_t token = 0;
    {
        auto shared = shared_state(app).lock();
        token = ++shared->part<PanelState>().panel_geometry_token;
    }
    run_after(app, panel_size_save_delay_ms,
        [token](shell::App const& job_app) { save_panel_geometry(job_app, token); });
}

void save_panel_geometry(shell::App const& app, uint64_t token)
{
    auto shared = shared_state(app).lock();
    auto const& panel = shared->part<PanelState>();
    auto& settings = shared->store.settings;
    if (panel.panel_geometry_token != token || settings.maximized)
        return;
    auto window = visible_panel_window(app);
    if (!window)
        return;
    auto size = window->inner_size();
    auto scale = window->scale_factor();
    if (!size || !scale)
        return;
    if (auto const& applied = panel.panel_size_applied;
        applied && near(size->width, applied->width) && near(size->height, applied->height))
        return;
    // Back to logical pixels, so the stored size holds on displays of another scale: 570 physical
    // pixels at scale 1.5 are kept as 380.
    nlohmann::json const logical { { "width", std::round(size->width / *scale) },
        { "height", std::round(size->height / *scale) } };
    auto read = read_panel_size(&logical);
    if (!read || settings.panel_size == read)
        return;
    settings.panel_size = read;
    save_state(shared->store);
}

} // namespace zelvo
