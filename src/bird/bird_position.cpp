#include "bird/bird_position.hpp"

namespace zelvo {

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

Point avatar_home_position(Settings const&, std::vector<Monitor> const&, Point start)
{
    return start;
}

} // namespace zelvo
