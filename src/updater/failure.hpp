#pragma once

// The updater's steps fail with the sentence the user sees.

#include <expected>
#include <string>

namespace zelvo {

inline std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected(std::move(text));
}

} // namespace zelvo
