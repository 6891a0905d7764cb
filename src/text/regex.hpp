#pragma once

// Regular expressions on PCRE2 with UTF and Unicode properties (\d, \w and \b
// Unicode-aware). \s and \S mean Unicode's White_Space and its complement, as
// the rest of the text module does: PCRE2's own \s also takes U+180E, which
// Unicode stopped counting as white space. Ill-formed UTF-8 in a subject never
// matches anything and never fails a match. `$` matches only at the very end
// (not before a final line feed) unless the pattern asks for (?m). A compiled
// expression is read-only, so one instance serves every thread; each match
// brings its own match data.
//
// A search the engine cannot finish (a resource limit, no memory) is a
// failure, never "no match": what it was asked about is unchecked, and each
// caller decides what unchecked text means for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pcre2_real_code_8;

namespace zelvo {

// Groups an expression may have besides the whole match.
inline constexpr std::size_t regex_max_groups = 15;

// Every expression of ours finishes on subjects of up to this many bytes, and
// each thread's JIT stack is sized for it. The longest text a caller hands
// over is the Deliverables mail's HTML, cut at 400000 bytes; the redactor and
// the body cleaner cut at 20000 characters (at most 80000 bytes), the rules at
// 200 characters.
inline constexpr std::size_t regex_subject_bound = 400000;

// One match: byte offsets into the subject it was found in.
class RegexMatch {
public:
    using Offsets = std::array<std::size_t, 2 * (regex_max_groups + 1)>;

    RegexMatch(std::string_view subject, Offsets const& offsets, std::size_t pairs)
        : m_subject(subject)
        , m_offsets(offsets)
        , m_pairs(pairs)
    {
    }

    std::size_t begin() const { return m_offsets[0]; }
    std::size_t end() const { return m_offsets[1]; }
    std::string_view whole() const { return group(0); }
    // Whether the group took part in the match.
    bool has(std::size_t group) const;
    // The group's text; empty when it took no part.
    std::string_view group(std::size_t group) const;

private:
    std::string_view m_subject;
    Offsets m_offsets;
    std::size_t m_pairs;
};

// A search the engine could not finish.
struct RegexFailure {
    std::string message; // PCRE2's
    // The subject's offset from which nothing was checked.
    std::size_t at = 0;
};

template<typename T> using RegexResult = std::expected<T, RegexFailure>;

// A replacement that stopped at a failed search: the subject before
// `failure.at`, its matches replaced, is `done`; the rest is unchecked.
struct UnfinishedReplace {
    RegexFailure failure;
    std::string done;
};

using Replaced = std::expected<std::string, UnfinishedReplace>;

// The replaced text; after a failed search, `subject` from there on as written,
// for callers to whom unchecked text is harmless as it stands.
std::string rest_as_written(Replaced replaced, std::string_view subject);

class Regex {
public:
    // A fixed pattern of our own: one that does not compile is a fault in the
    // program, reported on standard error before the process aborts.
    explicit Regex(std::string_view pattern);

    // A pattern from elsewhere; the error is PCRE2's message.
    [[nodiscard]] static std::expected<Regex, std::string> compile(std::string_view pattern);

    // Whether the pattern matches anywhere in `text`.
    [[nodiscard]] RegexResult<bool> search(std::string_view text) const;
    // The leftmost match starting at or after byte `from`.
    [[nodiscard]] RegexResult<std::optional<RegexMatch>> find(
        std::string_view text, std::size_t from = 0) const;

    // Every non-overlapping match, left to right; the text between matches is
    // copied and each match is replaced by what `replacement` answers for it.
    // `replacement` may answer std::nullopt to turn a match down: the search
    // then goes on from the next character after the match's start, as if the
    // expression had not matched there.
    template<typename Replacement>
    [[nodiscard]] Replaced replace_all(std::string_view text, Replacement&& replacement) const
    {
        std::string out;
        std::size_t copied = 0;
        std::size_t from = 0;
        while (from <= text.size()) {
            auto match = find(text, from);
            if (!match) {
                out.append(text.substr(copied, match.error().at - copied));
                return std::unexpected(UnfinishedReplace { std::move(match.error()), std::move(out) });
            }
            if (!*match)
                break;
            std::optional<std::string> replaced = replacement(**match);
            if (!replaced) {
                from = step_past(text, (*match)->begin());
                continue;
            }
            out.append(text.substr(copied, (*match)->begin() - copied));
            out += *replaced;
            copied = (*match)->end();
            from = copied > (*match)->begin() ? copied : step_past(text, copied);
        }
        out.append(text.substr(std::min(copied, text.size())));
        return out;
    }

    [[nodiscard]] Replaced replace_all_with(std::string_view text, std::string_view literal) const
    {
        return replace_all(
            text, [literal](RegexMatch const&) { return std::optional<std::string>(literal); });
    }

private:
    struct Free {
        void operator()(pcre2_real_code_8* code) const;
    };

    explicit Regex(pcre2_real_code_8* code);
    // The offset just after the character at `at`, for stepping over an empty match.
    static std::size_t step_past(std::string_view text, std::size_t at);

    std::shared_ptr<pcre2_real_code_8> m_code;
};

// How searches run on the calling thread. Only tests change it: to compare
// the JIT with the interpreter, and to see callers handle a failed search.
struct RegexThreadMode {
    bool jit = true;
    // The search with this number, counting from 0 when the mode is set,
    // fails as a resource limit would.
    std::optional<std::size_t> fail_search;
};

void set_regex_thread_mode(RegexThreadMode mode);

} // namespace zelvo
