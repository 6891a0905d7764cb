// The redactor's output is valid UTF-8 and holds nothing it would hide again.

#include "fuzz_check.hpp"
#include "text/secret_redactor.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const input = zelvo::fuzz::as_text(data, size);
    std::string const once = zelvo::redact_secrets(input);
    FUZZ_CHECK(zelvo::is_valid_utf8(once));
    // A second pass may cut a text that grew past the input limit; below it, nothing may change.
    if (once.size() <= zelvo::redactor_input_limit)
        FUZZ_CHECK(zelvo::redact_secrets(once) == once);
    return 0;
}
