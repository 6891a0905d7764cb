#include "startup/program.hpp"

namespace zelvo {

void configure_program(shell::AppBuilder&)
{
    // The page commands, the menus, the shortcut, the run handler and the
    // setup step are installed here as they are built.
}

std::expected<std::filesystem::path, std::string> program_data_dir()
{
    // Resolved by the operating-system layer once it has its folder functions.
    return std::unexpected(std::string("The data folder is not set up yet"));
}

} // namespace zelvo
