/*
 * Supplies the hidden test window and the access list that the shell's tests share.
 */
#include "shell/shell_support.hpp"

namespace zelvo::shell::testing {

WindowOptions window_options(std::string label, std::string page)
{
    WindowOptions options;
    options.label = std::move(label);
    options.page = std::move(page);
    // The UI queue tests read this size and the hidden state back, so changing either breaks them.
    options.inner_size = { 200, 170 };
    options.visible = false;
    return options;
}

AccessList three_window_access_list()
{
    AccessList list;
    // Adds three entries per window, nine in all.
    for (std::string window : { "avatar", "bubble", "panel" }) {
        list.push_back({ window, window });
        list.push_back({ std::string(listen_command), window });
        list.push_back({ std::string(unlisten_command), window });
    }
    return list;
}

} // namespace zelvo::shell::testing
