#pragma once

// The system's own words for an errno value, for messages that say why a call failed.

#include <string>
#include <system_error>

namespace zelvo {

inline std::string system_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

} // namespace zelvo
