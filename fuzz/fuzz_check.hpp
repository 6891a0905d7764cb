#pragma once

// What every fuzz target shares: the check of a property, which stops the run
// with the property's text so that libFuzzer keeps the input that broke it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zelvo::fuzz {

[[noreturn]] inline void property_failed(char const* property, char const* file, int line)
{
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
    std::abort();
}

inline std::string_view as_text(uint8_t const* data, std::size_t size)
{
    return { reinterpret_cast<char const*>(data), size };
}

} // namespace zelvo::fuzz

#define FUZZ_CHECK(property)                                                                                 \
    ((property) ? void(0) : ::zelvo::fuzz::property_failed(#property, __FILE__, __LINE__))
