#pragma once

#include <fmt/core.h>
#include <functional>
#include <string_view>

namespace zelvo {

// Writes one diagnostic line to standard error. Callers pass the whole line,
// "Zelvo: " prefix included, exactly as users and tests will see it.
void diagnostic(std::string_view line);

template<typename... Args> void diagnostic(fmt::format_string<Args...> format, Args&&... args)
{
    diagnostic(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// Tests capture the lines instead of reading standard error; nullptr restores it.
using DiagnosticSink = std::function<void(std::string_view)>;
void set_diagnostic_sink(DiagnosticSink sink);

} // namespace zelvo
