#pragma once

// The tray icon: its menu, its picture and its click handler.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The tray menu. Until the bird's menu actions exist it holds only opening
// the panel and quitting. The caller holds the shared lock.
[[nodiscard]] std::expected<shell::Menu, std::string> build_tray_menu(
    shell::App const& app, Shared const& shared);

// The tray picture for a colorway: "rose", "green", else blue: the bird's
// head, 64 x 64, drawn by tools/bird-art.
std::optional<shell::Image> tray_icon_for(std::string_view colorway);

// A left click, on release, toggles the panel; every other event is ignored.
void on_tray_click(shell::App const& app, shell::TrayEvent const& event);

} // namespace zelvo
