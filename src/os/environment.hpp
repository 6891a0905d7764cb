#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Reads one environment variable; tests pass their own table instead of the process's.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment; an unset variable is none, a set but empty one is "".
std::optional<std::string> process_env(std::string_view name);

} // namespace zelvo
