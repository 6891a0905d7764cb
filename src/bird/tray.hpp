#pragma once

// The tray icon: its menu, its picture and its click handler.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view tray_id = "main";

// The tray menu as the state is now: the panel, the animation test, fetch and
// import, hiding for an hour (or showing again), colour and size, presentation
// mode, screenshots, the position reset and quitting. The caller holds the
// shared lock.
[[nodiscard]] std::expected<shell::Menu, std::string> build_tray_menu(
    shell::App const& app, Shared const& shared);

// The colour and size submenus' items, the current one checked.
std::vector<shell::MenuEntry> colour_menu_items(std::string_view colorway);
std::vector<shell::MenuEntry> size_menu_items(int64_t mascot_size);

// The tray picture for a colorway: "rose", "green", else blue: the bird's
// head, 64 x 64, drawn by tools/bird-art.
std::optional<shell::Image> tray_icon_for(std::string_view colorway);

// Brings the tray's menu and picture in line with the state. The caller holds
// the shared lock.
void refresh_tray(shell::App const& app, Shared const& shared);

// A left click, on release, toggles the panel; every other event is ignored.
void on_tray_click(shell::App const& app, shell::TrayEvent const& event);

} // namespace zelvo
