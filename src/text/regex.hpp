#pragma once

// Regular expressions on PCRE2 with UTF and Unicode properties (\d, \s, \w and
// \b Unicode-aware). Ill-formed UTF-8 in a subject never matches anything and
// never fails a match. `$` matches only at the very end (not before a final
// line feed) unless the pattern asks for (?m). A compiled expression is
// read-only, so one instance serves every thread; each match brings its own
// match data.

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

class Regex {
public:
    // A fixed pattern of our own: one that does not compile is a fault in the
    // program, reported on standard error before the process aborts.
    explicit Regex(std::string_view pattern);

    // A pattern from elsewhere; the error is PCRE2's message.
    [[nodiscard]] static std::expected<Regex, std::string> compile(std::string_view pattern);

    // Whether the pattern matches anywhere in `text`.
    bool search(std::string_view text) const;
    // The leftmost match starting at or after byte `from`.
    std::optional<RegexMatch> find(std::string_view text, std::size_t from = 0) const;

    // Every non-overlapping match, left to right; the text between matches is
    // copied and each match is replaced by what `replacement` answers for it.
    // `replacement` may answer std::nullopt to turn a match down: the search
    // then goes on from the next character after the match's start, as if the
    // expression had not matched there.
    template<typename Replacement>
    std::string replace_all(std::string_view text, Replacement&& replacement) const
    {
        std::string out;
        std::size_t copied = 0;
        std::size_t from = 0;
        while (from <= text.size()) {
            auto match = find(text, from);
            if (!match)
                break;
            std::optional<std::string> replaced = replacement(*match);
            if (!replaced) {
                from = step_past(text, match->begin());
                continue;
            }
            out.append(text.substr(copied, match->begin() - copied));
            out += *replaced;
            copied = match->end();
            from = match->end() > match->begin() ? match->end() : step_past(text, match->end());
        }
        out.append(text.substr(std::min(copied, text.size())));
        return out;
    }

    std::string replace_all_with(std::string_view text, std::string_view literal) const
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

} // namespace zelvo
