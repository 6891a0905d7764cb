/*
 * Pairs a command with the window that may call it: its own command, named like its label, then
 * listening and unlistening, nine entries for three windows.
 */
#include "app/windows.hpp"

#include <string>

namespace zelvo {

shell::AccessList zelvo_access_list()
{
    shell::AccessList list;
    for (std::string_view window : { avatar_label, bubble_label, panel_label }) {
        list.push_back({ std::string(window), std::string(window) });
        list.push_back({ std::string(shell::listen_command), std::string(window) });
        list.push_back({ std::string(shell::unlisten_command), std::string(window) });
    }
    return list;
}

} // namespace zelvo
