#include "bird/bird_position.hpp"

namespace zelvo {

std::vector<shell::Monitor> list_monitors(shell::App const& app)
{
    auto monitors = app.monitors();
    return monitors ? std::move(*monitors) : std::vector<shell::Monitor>();
}

Point default_avatar_position(shell::App const& app, Settings const& settings)
{
    auto primary = app.primary_monitor();
    if (!primary || !*primary)
        return { 100, 100 };
    auto const& area = (*primary)->work_area;
    double const scale = (*primary)->scale;
    double const size = static_cast<double>(settings.mascot_size);
    return { area.x + static_cast<double>(area.width) - (size + 100) * scale,
        area.y + static_cast<double>(area.height) - (size + 70) * scale };
}

Point avatar_home_position(Settings const&, std::vector<shell::Monitor> const&, Point start)
{
    return start;
}

} // namespace zelvo
