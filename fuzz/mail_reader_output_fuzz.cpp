// The mail-reader helper's output: any bytes give one JSON value or the
// unreadable-output sentence; a value read back is valid UTF-8 throughout, and
// the judged answer is that value or a sentence, never an exception.

#include "fuzz_check.hpp"
#include "mail/outlook_reader.hpp"
#include "mail/script_reads.hpp"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto answer = zelvo::read_mail_reader_output(zelvo::fuzz::as_text(data, size));
    if (!answer) {
        FUZZ_CHECK(answer.error() == zelvo::mail_reader_unreadable_text);
        return 0;
    }
    // Dumping throws on invalid UTF-8: every string must be valid.
    std::string const dumped = answer->dump();
    FUZZ_CHECK(!dumped.empty());
    auto judged = zelvo::judge_mail_reader_answer(*answer);
    if (!judged)
        FUZZ_CHECK(judged.error() == zelvo::mail_store_missing_text
            || judged.error() == zelvo::mail_store_unreadable_text);
    return 0;
}
