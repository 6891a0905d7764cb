#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::testing {

// The sanitizers' options of this run (their suppressions among them), for a child that is
// given an environment of its own: under a sanitizer it reports as this process does.
inline std::vector<std::pair<std::string, std::string>> sanitizer_options()
{
    std::vector<std::pair<std::string, std::string>> options;
    for (char const* name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS" })
        if (char const* value = std::getenv(name))
            options.emplace_back(name, value);
    return options;
}

} // namespace zelvo::testing
