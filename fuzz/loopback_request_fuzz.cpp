// The sign-in listener's reading of one received request: whatever the bytes,
// only a GET can carry a result, a request answers at most one state, a line
// cut at the read limit carries nothing, and every text handed on is UTF-8.

#include "fuzz_check.hpp"
#include "hub/loopback_sign_in.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <string_view>

namespace {

std::size_t characters(std::string_view text)
{
    std::size_t count = 0;
    zelvo::for_each_code_point(text, [&count](char32_t) {
        ++count;
        return true;
    });
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > 16384)
        return 0;
    std::string_view const received = zelvo::fuzz::as_text(data, size);
    std::string_view const path = "/slack/callback";
    auto const verdict = zelvo::judge_sign_in_request(received, path, "S1_-x");
    auto const other = zelvo::judge_sign_in_request(received, path, "S1_-y");
    FUZZ_CHECK(!(verdict && other));
    FUZZ_CHECK(verdict == zelvo::judge_sign_in_request(received, path, "S1_-x"));
    if (size >= 8192 && received.find('\n') == std::string_view::npos)
        FUZZ_CHECK(!verdict && !other);
    for (auto const& result : { verdict, other }) {
        if (!result)
            continue;
        FUZZ_CHECK(received.starts_with("GET"));
        if (*result) {
            FUZZ_CHECK(zelvo::is_valid_utf8(**result));
        } else {
            std::string const& text = result->error();
            FUZZ_CHECK(zelvo::is_valid_utf8(text) && text.starts_with("Sign-in refused"));
            FUZZ_CHECK(characters(text) <= std::string_view("Sign-in refused ()").size() + 60);
            FUZZ_CHECK(text.find('\n') == std::string::npos && text.find('\r') == std::string::npos);
        }
    }
    if (auto url = zelvo::parse_callback_target(received)) {
        FUZZ_CHECK(url->path.starts_with('/'));
        if (auto value = zelvo::query_value(*url, "state"))
            FUZZ_CHECK(zelvo::is_valid_utf8(*value));
    }
    return 0;
}
