#include "text/regex.hpp"

#include "text/utf8.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <pcre2.h>

namespace zelvo {

namespace {

constexpr uint32_t compile_options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY;

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

std::string error_text(int code)
{
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return fmt::format("regular expression error {}", code);
    return reinterpret_cast<char const*>(buffer);
}

// One match data per thread serves every expression: none has more groups
// than it holds, which compiling checks.
pcre2_match_data* thread_match_data()
{
    thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> const data(
        pcre2_match_data_create(regex_max_groups + 1, nullptr));
    return data.get();
}

std::expected<pcre2_code*, std::string> compile_code(std::string_view pattern)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
        compile_options, &error, &offset, nullptr);
    if (!code)
        return std::unexpected(fmt::format("{} at offset {}", error_text(error), offset));
    uint32_t groups = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups) != 0 || groups > regex_max_groups) {
        pcre2_code_free(code);
        return std::unexpected(fmt::format("more than {} groups", regex_max_groups));
    }
    // Without JIT support the interpreter matches the same way, only slower.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

} // namespace

bool RegexMatch::has(std::size_t group) const
{
    return group < m_pairs && m_offsets[2 * group] != PCRE2_UNSET;
}

std::string_view RegexMatch::group(std::size_t group) const
{
    if (!has(group))
        return {};
    return m_subject.substr(m_offsets[2 * group], m_offsets[2 * group + 1] - m_offsets[2 * group]);
}

void Regex::Free::operator()(pcre2_real_code_8* code) const
{
    pcre2_code_free(code);
}

Regex::Regex(std::string_view pattern)
{
    auto code = compile_code(pattern);
    if (!code) {
        std::fprintf(stderr, "Zelvo: bad built-in expression %.*s: %s\n", static_cast<int>(pattern.size()),
            pattern.data(), code.error().c_str());
        std::abort();
    }
    m_code.reset(*code, Free {});
}

Regex::Regex(pcre2_real_code_8* code)
    : m_code(code, Free {})
{
}

std::expected<Regex, std::string> Regex::compile(std::string_view pattern)
{
    auto code = compile_code(pattern);
    if (!code)
        return std::unexpected(code.error());
    return Regex(*code);
}

bool Regex::search(std::string_view text) const
{
    return find(text).has_value();
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t from) const
{
    if (from > text.size())
        return std::nullopt;
    pcre2_match_data* data = thread_match_data();
    if (!data)
        return std::nullopt;
    int const result = pcre2_match(
        m_code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data, nullptr);
    // No match, or a resource limit: either way nothing was found.
    if (result <= 0)
        return std::nullopt;
    PCRE2_SIZE const* vector = pcre2_get_ovector_pointer(data);
    std::size_t const pairs = static_cast<std::size_t>(result);
    RegexMatch::Offsets offsets;
    offsets.fill(PCRE2_UNSET);
    std::copy(vector, vector + 2 * pairs, offsets.begin());
    return RegexMatch(text, offsets, pairs);
}

std::size_t Regex::step_past(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return text.size() + 1;
    next_code_point(text, at);
    return at;
}

} // namespace zelvo
