#include "shell/shell_support.hpp"

namespace zelvo::shell::testing {

WindowOptions window_options(std::string label, std::string page)
{
    WindowOptions options;
    options.label = std::move(label);
    options.page = std::move(page);
    options.inner_size = { 200, 170 };
    options.visible = false;
    return options;
}

} // namespace zelvo::shell::testing
