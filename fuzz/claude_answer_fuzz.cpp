// The Claude Code tool's output: any bytes give an answer with an object of
// verdicts or a failure with a sentence, never an exception; the verdicts
// accepted for a batch of 20 name distinct ids of that batch.

#include "fuzz_check.hpp"
#include "reader/claude_answer.hpp"

#include <cstdint>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto const output = zelvo::fuzz::as_text(data, size);
    (void)zelvo::signed_in_with_subscription(output);
    auto answer = zelvo::read_claude_answer(output);
    if (!answer) {
        FUZZ_CHECK(!answer.error().message.empty());
        FUZZ_CHECK(answer.error().input_tokens >= 0 && answer.error().output_tokens >= 0);
        return 0;
    }
    FUZZ_CHECK(answer->structured_output.is_object());
    std::vector<std::size_t> positions;
    auto verdicts = zelvo::accepted_verdicts(answer->structured_output, 20, positions);
    FUZZ_CHECK(verdicts.size() == positions.size());
    std::set<std::size_t> seen(positions.begin(), positions.end());
    FUZZ_CHECK(seen.size() == positions.size() && (seen.empty() || *seen.rbegin() < 20));
    return 0;
}
