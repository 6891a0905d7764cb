#pragma once

#include <string>

namespace zelvo::testing {

// Names a parameterised case after its record's `name`.
inline constexpr auto case_name = [](auto const& info) { return std::string(info.param.name); };

} // namespace zelvo::testing
