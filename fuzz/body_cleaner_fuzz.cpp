// The cleaned body is valid UTF-8 and at most the limit plus " ..." long.

#include "fuzz_check.hpp"
#include "text/body_cleaner.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the limit, small enough that the cut is reached.
    std::size_t const limit = data[0];
    std::string_view const body = zelvo::fuzz::as_text(data + 1, size - 1);
    std::string const cleaned = zelvo::clean_mail_body(body, limit);
    FUZZ_CHECK(zelvo::is_valid_utf8(cleaned));
    std::size_t characters = 0;
    zelvo::for_each_code_point(cleaned, [&](char32_t) {
        ++characters;
        return true;
    });
    FUZZ_CHECK(characters <= limit + 4);
    return 0;
}
