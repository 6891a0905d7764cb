#pragma once

#include "shell/app.hpp"

#include <string>

namespace zelvo {

// Runs the command of one item of the tray menu or the bird's menu, on the
// blocking pool. Only opening the panel and quitting exist yet.
void menu_job(shell::App const& app, std::string const& item_id);

} // namespace zelvo
