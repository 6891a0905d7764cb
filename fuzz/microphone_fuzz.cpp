// The sound server's answers about recording streams and sources: whatever
// they hold, the judgement ends, and a list of no streams is never "in use".

#include "fuzz_check.hpp"
#include "os/microphone.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    std::string_view const input = zelvo::fuzz::as_text(data, size);
    // The two answers, split at the first NUL byte.
    auto split = input.find('\0');
    auto streams = input.substr(0, split);
    auto sources = split == std::string_view::npos ? std::string_view("[]") : input.substr(split + 1);
    (void)zelvo::records_from_microphone(streams, sources);
    FUZZ_CHECK(zelvo::records_from_microphone("[]", sources) != true);
    return 0;
}
