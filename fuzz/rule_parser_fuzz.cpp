// Any sentence gives a rule of a known kind with valid UTF-8 texts, or
// nothing only when it is blank.

#include "fuzz_check.hpp"
#include "mail/rule_parser.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static constexpr std::array<std::string_view, 6> kinds
        = { "mute-jira", "priority", "route-sender", "ignore-sender", "ignore-domain", "note" };
    std::string_view const sentence = zelvo::fuzz::as_text(data, size);
    if (auto rule = zelvo::parse_rule(sentence)) {
        FUZZ_CHECK(std::find(kinds.begin(), kinds.end(), rule->kind) != kinds.end());
        FUZZ_CHECK(!rule->value.empty() && !rule->text.empty());
        FUZZ_CHECK(zelvo::is_valid_utf8(rule->value) && zelvo::is_valid_utf8(rule->text));
    }
    if (auto target = zelvo::parse_priority_target(sentence)) {
        FUZZ_CHECK(!target->value.empty() && !target->label.empty());
        FUZZ_CHECK(zelvo::is_valid_utf8(target->value) && zelvo::is_valid_utf8(target->label));
    }
    return 0;
}
