#include "text/regex.hpp"

#include "text/utf8.hpp"
#include "text/white_space.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <pcre2.h>

namespace zelvo {

namespace {

constexpr uint32_t compile_options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY;

// The address and domain patterns of the rules, the hungriest, take about 20
// bytes of JIT stack for each subject byte; the rest take a few kilobytes.
// The stack is reserved, not touched: pages are used only as a match needs them.
constexpr std::size_t jit_stack_bytes = 32 * regex_subject_bound;

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

std::string error_text(int code)
{
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return fmt::format("regular expression error {}", code);
    return reinterpret_cast<char const*>(buffer);
}

// What one thread needs to search: match data that serves every expression
// (none has more groups than it holds, which compiling checks), the JIT stack
// and the context that hands it over. A JIT stack serves one match at a time,
// so each thread has its own.
struct ThreadEngine {
    std::unique_ptr<pcre2_match_data, MatchDataFree> data { pcre2_match_data_create(
        regex_max_groups + 1, nullptr) };
    std::unique_ptr<pcre2_jit_stack, JitStackFree> stack { pcre2_jit_stack_create(
        32 * 1024, jit_stack_bytes, nullptr) };
    std::unique_ptr<pcre2_match_context, MatchContextFree> context { pcre2_match_context_create(nullptr) };
    RegexThreadMode mode;
    std::size_t searches = 0;

    ThreadEngine()
    {
        // Without its own stack the JIT falls back to 32 KiB, which a long
        // subject can exhaust: that search then fails and says so.
        if (context && stack)
            pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
    }
};

ThreadEngine& thread_engine()
{
    thread_local ThreadEngine engine;
    return engine;
}

// PCRE2's \s also takes U+180E: every \s and \S outside \Q..\E becomes the
// text module's White_Space class or its complement, inside a class as its
// members. Comments in (?x) mode and (?#..) are not read.
std::string with_white_space_class(std::string_view pattern)
{
    std::string out;
    out.reserve(pattern.size());
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char const c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            char const next = pattern[i + 1];
            if (next == 'Q') {
                std::size_t end = pattern.find("\\E", i + 2);
                end = end == std::string_view::npos ? pattern.size() : end + 2;
                out.append(pattern.substr(i, end - i));
                i = end - 1;
            } else if (next == 's' || next == 'S') {
                bool const complement = next == 'S';
                if (in_class) {
                    out += white_space_class(complement);
                } else {
                    out += complement ? "[^" : "[";
                    out += white_space_class(false);
                    out += ']';
                }
                ++i;
            } else {
                out += c;
                out += next;
                ++i;
            }
            continue;
        }
        if (!in_class && c == '[') {
            in_class = true;
            out += c;
            // A "]" right after "[" or "[^" is a member, not the end.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^')
                out += pattern[++i];
            if (i + 1 < pattern.size() && pattern[i + 1] == ']')
                out += pattern[++i];
            continue;
        }
        if (in_class && c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
            std::size_t const end = pattern.find(":]", i + 2);
            if (end != std::string_view::npos) {
                out.append(pattern.substr(i, end + 2 - i));
                i = end + 1;
                continue;
            }
        }
        if (in_class && c == ']')
            in_class = false;
        out += c;
    }
    return out;
}

std::expected<pcre2_code*, std::string> compile_code(std::string_view pattern)
{
    std::string const translated = with_white_space_class(pattern);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
        compile_options, &error, &offset, nullptr);
    if (!code)
        return std::unexpected(error_text(error));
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

RegexResult<bool> Regex::search(std::string_view text) const
{
    auto match = find(text);
    if (!match)
        return std::unexpected(std::move(match.error()));
    return match->has_value();
}

RegexResult<std::optional<RegexMatch>> Regex::find(std::string_view text, std::size_t from) const
{
    if (from > text.size())
        return std::nullopt;
    ThreadEngine& engine = thread_engine();
    if (!engine.data || !engine.context)
        return std::unexpected(RegexFailure { error_text(PCRE2_ERROR_NOMEMORY), from });
    if (engine.mode.fail_search && engine.searches++ == *engine.mode.fail_search)
        return std::unexpected(RegexFailure { error_text(PCRE2_ERROR_MATCHLIMIT), from });
    int const result = pcre2_match(m_code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
        engine.mode.jit ? 0 : PCRE2_NO_JIT, engine.data.get(), engine.context.get());
    if (result == PCRE2_ERROR_NOMATCH)
        return std::nullopt;
    // A limit, no memory, or (0) too small an offset vector: nothing was decided.
    if (result <= 0)
        return std::unexpected(RegexFailure { error_text(result), from });
    PCRE2_SIZE const* vector = pcre2_get_ovector_pointer(engine.data.get());
    std::size_t const pairs = static_cast<std::size_t>(result);
    RegexMatch::Offsets offsets;
    offsets.fill(PCRE2_UNSET);
    std::copy(vector, vector + 2 * pairs, offsets.begin());
    return RegexMatch(text, offsets, pairs);
}

std::string rest_as_written(Replaced replaced, std::string_view subject)
{
    if (replaced)
        return std::move(*replaced);
    return std::move(replaced.error().done) + std::string(subject.substr(replaced.error().failure.at));
}

void set_regex_thread_mode(RegexThreadMode mode)
{
    ThreadEngine& engine = thread_engine();
    engine.mode = mode;
    engine.searches = 0;
}

std::size_t Regex::step_past(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return text.size() + 1;
    next_code_point(text, at);
    return at;
}

} // namespace zelvo
