#include "text/clean.hpp"

#include "text/clean_detail.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace zelvo {

namespace {

// The character classes the cleaners work with, read from ICU's Unicode data.
bool is_control(char32_t c)
{
    return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR;
}
bool is_format(char32_t c)
{
    return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}
bool is_white_space(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

icu::Normalizer2 const* nfkc()
{
    static icu::Normalizer2 const* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Normalizer2 const* normalizer = icu::Normalizer2::getNFKCInstance(status);
        return U_SUCCESS(status) ? normalizer : nullptr;
    }();
    return instance;
}

// Text is normalised in chunks that end where ICU guarantees a normalisation
// boundary, so a long mail body never becomes one huge ICU string and the
// cleaners can stop reading once their limit is reached.
constexpr int32_t chunk_units = 16 * 1024;
// ICU reorders a run of combining marks by insertion, in time quadratic in the
// run; a run longer than any real text holds is cut here so that a hostile
// text cannot stall the caller. Only the order of marks across such a cut can
// differ from normalising the whole run.
constexpr int longest_run_without_boundary = 256;

// Calls `each` with every scalar value of the NFKC form of `text` until it
// answers false; answers whether it reached the end. `admit` sees each input
// character before it is normalised and may change it or, answering false,
// leave it out, so that what it removes cannot keep apart a letter and the
// mark NFKC composes it with.
template<typename Admit, typename Each> bool for_each_nfkc(std::string_view text, Admit&& admit, Each&& each)
{
    icu::Normalizer2 const* normalizer = nfkc();
    if (!normalizer)
        return for_each_code_point(text, [&](char32_t c) { return !admit(c) || each(c); });

    icu::UnicodeString chunk;
    icu::UnicodeString normalized;
    auto flush = [&] {
        UErrorCode status = U_ZERO_ERROR;
        normalizer->normalize(chunk, normalized, status);
        icu::UnicodeString const& out = U_SUCCESS(status) ? normalized : chunk;
        for (int32_t i = 0; i < out.length();) {
            UChar32 const c = out.char32At(i);
            i += U16_LENGTH(c);
            if (!each(static_cast<char32_t>(c)))
                return false;
        }
        chunk.remove();
        return true;
    };

    int run = 0;
    bool const whole = for_each_code_point(text, [&](char32_t c) {
        if (!admit(c))
            return true;
        bool const boundary = normalizer->hasBoundaryBefore(static_cast<UChar32>(c));
        run = boundary ? 0 : run + 1;
        bool const long_run = run > longest_run_without_boundary;
        if (!chunk.isEmpty() && ((boundary && chunk.length() >= chunk_units) || long_run)) {
            if (!flush())
                return false;
            if (long_run)
                run = 1;
        }
        chunk.append(static_cast<UChar32>(c));
        return true;
    });
    return whole && flush();
}

// Format characters go before normalising: NFKC makes none, and one left
// between a letter and its mark until after it would leave them uncomposed,
// so that a second cleaning would change the text.
bool without_format(char32_t c)
{
    return !is_format(c);
}

bool admit_all(char32_t)
{
    return true;
}

std::string to_utf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        append_utf8(out, c);
    return out;
}

// The first `limit` characters of a text that arrives one character at a time
// with its leading white space already gone; trailing white space is trimmed
// before the cut. Once a character other than white space has reached the
// limit, nothing that follows can change the result, and what was kept stands
// as it is, a final blank or line feed included.
class Cut {
public:
    explicit Cut(std::size_t limit)
        : m_limit(limit)
    {
    }

    bool empty() const { return m_count == 0; }

    // Answers false once the result is settled.
    bool add(char32_t c)
    {
        if (m_count < m_limit)
            m_kept += c;
        ++m_count;
        if (m_count >= m_limit && !is_white_space(c))
            m_settled = true;
        return !m_settled;
    }

    std::string result()
    {
        while (!m_settled && !m_kept.empty() && is_white_space(m_kept.back()))
            m_kept.pop_back();
        return to_utf8(m_kept);
    }

private:
    std::size_t m_limit;
    std::size_t m_count { 0 };
    bool m_settled { false };
    std::u32string m_kept;
};

} // namespace

namespace detail {

std::string clean_line_general(std::string_view text, std::size_t limit)
{
    if (limit == 0)
        return {};
    Cut cut(limit);
    bool blank_pending = false;
    for_each_nfkc(text, without_format, [&](char32_t c) {
        if (is_control(c))
            c = U' ';
        if (is_white_space(c)) {
            blank_pending = !cut.empty();
            return true;
        }
        if (blank_pending) {
            blank_pending = false;
            if (!cut.add(U' '))
                return false;
        }
        return cut.add(c);
    });
    return cut.result();
}

std::string clean_text_general(std::string_view text, std::size_t limit)
{
    if (limit == 0)
        return {};
    Cut cut(limit);
    std::size_t blanks_pending = 0; // U+0020 that a line feed would strip
    int line_feeds = 0; // line feeds at the end of what was kept
    auto keep = [&](char32_t c) {
        if (cut.empty() && is_white_space(c))
            return true;
        if (c == U' ') {
            ++blanks_pending;
            return true;
        }
        if (c == U'\n') {
            blanks_pending = 0;
            if (line_feeds == 2)
                return true;
            ++line_feeds;
            return cut.add(c);
        }
        for (; blanks_pending > 0; --blanks_pending) {
            if (!cut.add(U' '))
                return false;
        }
        line_feeds = 0;
        return cut.add(c);
    };

    // Line ends are found in the text as it came, format characters still in
    // it: a carriage return becomes a line feed, and a line feed right after
    // it goes. NFKC neither makes nor changes either of them.
    bool carriage_return = false;
    auto admit = [&](char32_t& c) {
        bool const pair = carriage_return && c == U'\n';
        carriage_return = c == U'\r';
        if (carriage_return)
            c = U'\n';
        return !pair && without_format(c);
    };
    for_each_nfkc(text, admit, [&](char32_t c) {
        if (c == U'\n')
            return keep(c);
        if (is_control(c))
            return keep(U' ');
        return keep(c);
    });
    return cut.result();
}

namespace {

// In ASCII every control is one of U+0000 to U+001F and U+007F, no character
// is a format character, U+0009 to U+000D and U+0020 are the white space, and
// every character has a normalisation boundary before it.
bool is_ascii_control(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Whether the general path, having settled its result on the character at
// `at`, would have read the same characters: it normalises what follows
// before it looks at it, and only a character from outside ASCII can change
// the one before it (every ASCII character starts a new normalisation unit).
bool ends_in_ascii(std::string_view text, std::size_t at)
{
    return at + 1 >= text.size() || static_cast<unsigned char>(text[at + 1]) < 0x80;
}

// `Cut` for ASCII: the first `limit` characters of what is added, counting
// what goes beyond. The callers ask `full` after each character other than
// white space, where `Cut` would settle.
class AsciiCut {
public:
    AsciiCut(std::size_t size, std::size_t limit)
        : m_limit(limit)
    {
        m_kept.reserve(std::min(size, limit));
    }

    bool empty() const { return m_count == 0; }
    bool full() const { return m_count >= m_limit; }
    void add(char c)
    {
        if (m_count++ < m_limit)
            m_kept += c;
    }
    std::string settled() { return std::move(m_kept); }
    std::string result()
    {
        while (!m_kept.empty() && (m_kept.back() == ' ' || m_kept.back() == '\n'))
            m_kept.pop_back();
        return std::move(m_kept);
    }

private:
    std::size_t m_limit;
    std::size_t m_count { 0 };
    std::string m_kept;
};

bool is_clean_ascii_line(std::string_view text, std::size_t limit)
{
    if (text.size() > limit || text.starts_with(' ') || text.ends_with(' '))
        return false;
    char previous = 0;
    for (char c : text) {
        if (c > ' ' && c < 0x7F) {
            previous = c;
            continue;
        }
        if (c != ' ' || previous == ' ')
            return false;
        previous = c;
    }
    return true;
}

// No line ends in a blank, no two empty lines in a row, nothing to trim.
bool is_clean_ascii_text(std::string_view text, std::size_t limit)
{
    auto blank = [](char c) { return c == ' ' || c == '\n'; };
    if (text.size() > limit || (!text.empty() && (blank(text.front()) || blank(text.back()))))
        return false;
    char previous = 0;
    int line_feeds = 0;
    for (char c : text) {
        if (c >= ' ' && c < 0x7F)
            line_feeds = 0;
        else if (c != '\n' || previous == ' ' || ++line_feeds > 2)
            return false;
        previous = c;
    }
    return true;
}

// Whether a cleaner gives back any text as it is: valid UTF-8 in NFKC, with
// no run without a normalisation boundary long enough for the general path
// to cut it; no character the cleaner replaces or removes; white space only
// where it neither folds nor trims it; within the limit.
bool is_clean_unicode(std::string_view text, std::size_t limit, bool multi_line)
{
    icu::Normalizer2 const* normalizer = nfkc();
    if (!normalizer)
        return false;
    std::size_t count = 0;
    int run = 0;
    int line_feeds = 0;
    char32_t previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t const start = pos;
        char32_t const c = next_code_point(text, pos);
        if (++count > limit)
            return false;
        // An ill-formed sequence reads as U+FFFD too, but does not stay as it is.
        if (c == replacement_character && text.substr(start, pos - start) != "\uFFFD")
            return false;
        bool const ascii = c < 0x80;
        run = ascii || normalizer->hasBoundaryBefore(static_cast<UChar32>(c)) ? 0 : run + 1;
        if (run > longest_run_without_boundary)
            return false;
        bool const white = ascii ? c == U' ' || (c >= U'\t' && c <= U'\r') : is_white_space(c);
        if (c == U'\n') {
            if (!multi_line || previous == U' ' || ++line_feeds > 2)
                return false;
        } else {
            line_feeds = 0;
            if (ascii ? is_ascii_control(static_cast<unsigned char>(c)) : is_control(c) || is_format(c))
                return false;
            if (!multi_line && white && (c != U' ' || previous == U' '))
                return false;
        }
        if (count == 1 && white)
            return false;
        previous = c;
    }
    if (is_white_space(previous))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    bool const normalized = normalizer->isNormalizedUTF8(text, status);
    return U_SUCCESS(status) && normalized;
}

} // namespace

bool is_clean_line(std::string_view text, std::size_t limit)
{
    return is_clean_ascii_line(text, limit) || is_clean_unicode(text, limit, false);
}

bool is_clean_text(std::string_view text, std::size_t limit)
{
    return is_clean_ascii_text(text, limit) || is_clean_unicode(text, limit, true);
}

std::optional<std::string> clean_ascii_line(std::string_view text, std::size_t limit)
{
    AsciiCut cut(text.size(), limit);
    bool blank_pending = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
            return std::nullopt;
        if (c == ' ' || is_ascii_control(c)) {
            blank_pending = !cut.empty();
            continue;
        }
        if (blank_pending) {
            blank_pending = false;
            cut.add(' ');
        }
        cut.add(static_cast<char>(c));
        if (cut.full())
            return ends_in_ascii(text, i) ? std::optional(cut.settled()) : std::nullopt;
    }
    return cut.result();
}

std::optional<std::string> clean_ascii_text(std::string_view text, std::size_t limit)
{
    AsciiCut cut(text.size(), limit);
    std::size_t blanks_pending = 0;
    int line_feeds = 0;
    auto line_feed = [&] {
        blanks_pending = 0;
        if (cut.empty() || line_feeds == 2)
            return;
        ++line_feeds;
        cut.add('\n');
    };
    bool carriage_return = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
            return std::nullopt;
        if (carriage_return) {
            carriage_return = false;
            line_feed();
            if (c == '\n')
                continue;
        }
        if (c == '\r') {
            carriage_return = true;
        } else if (c == '\n') {
            line_feed();
        } else if (c == ' ' || is_ascii_control(c)) {
            if (!cut.empty())
                ++blanks_pending;
        } else {
            for (; blanks_pending > 0; --blanks_pending)
                cut.add(' ');
            line_feeds = 0;
            cut.add(static_cast<char>(c));
            if (cut.full())
                return ends_in_ascii(text, i) ? std::optional(cut.settled()) : std::nullopt;
        }
    }
    return cut.result();
}

} // namespace detail

std::string clean_line(std::string_view text, std::size_t limit)
{
    if (detail::is_clean_line(text, limit))
        return std::string(text);
    if (auto ascii = detail::clean_ascii_line(text, limit))
        return std::move(*ascii);
    return detail::clean_line_general(text, limit);
}

std::string clean_text(std::string_view text, std::size_t limit)
{
    if (detail::is_clean_text(text, limit))
        return std::string(text);
    if (auto ascii = detail::clean_ascii_text(text, limit))
        return std::move(*ascii);
    return detail::clean_text_general(text, limit);
}

std::string comparable_text(std::string_view text)
{
    // Lower case depends on context only within a word (the final sigma), so
    // each word is lowered on its own; a word too long for one ICU string is
    // lowered in pieces.
    constexpr int32_t longest_piece = 1 << 24;
    std::string out;
    icu::UnicodeString piece;
    bool in_word = false;
    auto lower_piece = [&] {
        piece.toLower(icu::Locale::getRoot());
        std::string lowered;
        piece.toUTF8String(lowered);
        piece.remove();
        // A lower-case letter may compose with a mark its capital does not
        // ("T" U+0308 against U+1E97): normalised again, both give one key.
        if (std::ranges::all_of(lowered, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            out += lowered;
            return;
        }
        for_each_nfkc(lowered, admit_all, [&](char32_t c) {
            append_utf8(out, c);
            return true;
        });
    };
    for_each_nfkc(text, admit_all, [&](char32_t c) {
        if (is_white_space(c)) {
            if (in_word)
                lower_piece();
            in_word = false;
            return true;
        }
        if (!in_word) {
            if (!out.empty())
                out += ' ';
            in_word = true;
        } else if (piece.length() >= longest_piece) {
            lower_piece();
        }
        piece.append(static_cast<UChar32>(c));
        return true;
    });
    if (in_word)
        lower_piece();
    return out;
}

} // namespace zelvo
