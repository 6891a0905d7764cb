// The https link parser: a link it accepts is printable ASCII starting
// "https://", and reading it again gives it back as it is.

#include "fuzz_check.hpp"
#include "text/https_url.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto const url = zelvo::parse_https_url(zelvo::fuzz::as_text(data, size));
    if (!url)
        return 0;
    FUZZ_CHECK(url->starts_with("https://"));
    FUZZ_CHECK(std::ranges::all_of(*url, [](char c) { return c > ' ' && c < 0x7F; }));
    auto const again = zelvo::parse_https_url(*url);
    FUZZ_CHECK(again && *again == *url);
    return 0;
}
