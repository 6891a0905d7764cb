// The text cleaners: whatever comes in, a cleaned text is valid UTF-8 within
// its limit, the fast ASCII path agrees with the general one, a text the
// cleaner calls clean is given back as it is, and a text whose cleaned form
// fits its limit comes out of a second cleaning unchanged.

#include "fuzz_check.hpp"
#include "text/clean.hpp"
#include "text/clean_detail.hpp"
#include "text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

using zelvo::fuzz::as_text;

std::size_t characters(std::string_view text)
{
    std::size_t count = 0;
    zelvo::for_each_code_point(text, [&](char32_t) {
        ++count;
        return true;
    });
    return count;
}

template<typename Clean, typename Ascii, typename IsClean>
void check_cleaner(std::string_view text, std::size_t limit, Clean clean, Ascii ascii, IsClean is_clean)
{
    std::string const out = clean(text, limit);
    FUZZ_CHECK(zelvo::is_valid_utf8(out));
    std::size_t const length = characters(out);
    FUZZ_CHECK(length <= limit);
    if (auto const fast = ascii(text, limit))
        FUZZ_CHECK(*fast == out);
    if (is_clean(text, limit))
        FUZZ_CHECK(out == text);
    // A text whose whole cleaned form fits stays as it is. (Its result may
    // still differ from that form: a letter cut from the mark it composes with.)
    std::string const whole = clean(text, std::numeric_limits<std::size_t>::max());
    if (characters(whole) <= limit) {
        FUZZ_CHECK(clean(out, limit) == out);
        FUZZ_CHECK(is_clean(out, limit));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the limit, small ones often, so that cuts are reached.
    std::size_t const limit = data[0] < 200 ? data[0] % 40 : 200 + (data[0] - 200) * 100;
    std::string_view const text = as_text(data + 1, size - 1);

    check_cleaner(
        text, limit, zelvo::clean_line, zelvo::detail::clean_ascii_line, zelvo::detail::is_clean_line);
    check_cleaner(
        text, limit, zelvo::clean_text, zelvo::detail::clean_ascii_text, zelvo::detail::is_clean_text);

    std::string const key = zelvo::comparable_text(text);
    FUZZ_CHECK(zelvo::is_valid_utf8(key));
    FUZZ_CHECK(zelvo::comparable_text(key) == key);
    return 0;
}
