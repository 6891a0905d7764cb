#include "startup/program.hpp"

#include "os/folders.hpp"

namespace zelvo {

void configure_program(shell::AppBuilder&)
{
    // The page commands, the menus, the shortcut, the run handler and the
    // setup step are installed here as they are built.
}

std::expected<std::filesystem::path, std::string> program_data_dir()
{
    return data_folder_path();
}

} // namespace zelvo
