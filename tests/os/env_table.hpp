#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::testing {

// An environment lookup over a fixed table, for functions that take an EnvLookup.
inline auto env_table(std::map<std::string, std::string, std::less<>> values)
{
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

} // namespace zelvo::testing
