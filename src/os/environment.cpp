/*
 * Copies a variable's value out of the environment, so the result stays valid on its own.
 */
#include "os/environment.hpp"

#include <cstdlib>

namespace zelvo {

std::optional<std::string> process_env(std::string_view name)
{
    // getenv needs a terminating zero, which a string_view does not promise.
    std::string key(name);
    char const* value = std::getenv(key.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace zelvo
