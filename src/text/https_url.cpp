// The link gate: an absolute URL parsed as the WHATWG URL Standard parses it,
// for the one scheme accepted here, https. No Debian library parses URLs that
// way, so this is the standard's state machine cut down to what an absolute
// https URL can meet; every other scheme, and every failure, answers absent.

#include "text/https_url.hpp"

#include "text/hex.hpp"
#include "text/percent_decoding.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unicode/uidna.h>
#include <utility>
#include <vector>

namespace zelvo {

namespace {

constexpr std::size_t npos = std::u32string_view::npos;

bool is_ascii_digit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}
bool is_ascii_alpha(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool is_ascii_alphanumeric(char32_t c)
{
    return is_ascii_digit(c) || is_ascii_alpha(c);
}
char32_t ascii_lower(char32_t c)
{
    return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
}

// Ends the authority, the host and the port of a special URL.
bool ends_authority(char32_t c)
{
    return c == U'/' || c == U'\\' || c == U'?' || c == U'#';
}

// Applied to the ASCII form of a host, after percent-decoding and IDNA mapping: a "%2F" in the
// input has become "/" by then, and would end the host early in the serialised URL if it were let
// through.
bool is_forbidden_domain_code_point(char c)
{
    auto const u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F)
        return true;
    switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

enum class EncodeSet { path, special_query, fragment };

// "%" is in none of the sets, so an escape already in the input, such as "%41", is kept as it
// stands and not escaped a second time.
bool must_encode(char32_t c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7E)
        return true;
    if (c == U' ' || c == U'"' || c == U'<' || c == U'>')
        return true;
    switch (set) {
    case EncodeSet::path:
        return c == U'#' || c == U'?' || c == U'^' || c == U'`' || c == U'{' || c == U'}';
    case EncodeSet::special_query:
        return c == U'#' || c == U'\'';
    case EncodeSet::fragment:
        return c == U'`';
    }
    // The switch returns for each enumerator; a value outside them is escaped.
    return true;
}

void percent_encode(std::string& out, char32_t c, EncodeSet set)
{
    if (!must_encode(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    // A character beyond ASCII gives one escape per UTF-8 byte: U+00E9 is the bytes C3 A9 and
    // comes out as "%C3%A9".
    std::string bytes;
    append_utf8(bytes, c);
    for (char b : bytes) {
        auto const u = static_cast<unsigned char>(b);
        out += '%';
        out += digits[u >> 4];
        out += digits[u & 0x0F];
    }
}

// --- hosts -----------------------------------------------------------------

struct UidnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Opened on first use and kept until the process ends; the language makes the first call of a
// local static's initialiser thread-safe. A failure to open is kept too: from then on
// domain_to_ascii answers absent, and only bracketed IPv6 hosts still parse.
UIDNA const* uts46()
{
    static std::unique_ptr<UIDNA, UidnaCloser> const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The nontransitional flags keep letters such as "ß" distinct in the encoded name, where
        // transitional processing would turn it into "ss".
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII
                | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return std::unique_ptr<UIDNA, UidnaCloser>(U_SUCCESS(status) ? idna : nullptr);
    }();
    return instance.get();
}

// The checks that the standard switches off (CheckHyphens and VerifyDnsLength
// false) but ICU always makes.
constexpr uint32_t ignored_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
    | UIDNA_ERROR_HYPHEN_3_4;

// UTS #46 ToASCII with the standard's settings, then its own checks.
std::optional<std::string> domain_to_ascii(std::string const& domain)
{
    UIDNA const* idna = uts46();
    // ICU takes lengths as int32_t; the cap of 2^28 bytes keeps both casts below in range, the 16
    // spare bytes included.
    if (!idna || domain.size() > (1u << 28))
        return std::nullopt;
    std::string out(domain.size() + 16, '\0');
    // When the buffer is too small, ICU reports the length it needs, and the second attempt runs
    // with exactly that much. An overflow on the second attempt falls through to the failure test.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t const length
            = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // Faults in the name itself are reported in info.errors while `status` still says success,
        // so both have to be looked at.
        if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0)
            return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        break;
    }
    // A name can map to nothing, for instance one made only of soft hyphens, which UTS #46 drops;
    // the empty-label error is among the ignored ones, so it has to be caught here.
    if (out.empty())
        return std::nullopt;
    for (char c : out) {
        if (static_cast<unsigned char>(c) > 0x7F || is_forbidden_domain_code_point(c))
            return std::nullopt;
    }
    return out;
}

// There is at least one part, even for empty text, so callers may use back() at once. A final dot
// gives an empty last part: "1.2." splits into "1", "2" and "". The parts are views into `text`
// and must not outlive it.
std::vector<std::string_view> split_on_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t const dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

// An IPv4 part in decimal, octal ("0" first) or hexadecimal ("0x" first).
// Values beyond 32 bits are held at 2^32, which every caller refuses.
std::optional<uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    int radix = 10;
    // A bare "0x" has no digits left after the prefix and counts as 0. A lone "0" stays decimal,
    // while "010" is octal 8 and "08" is refused, as 8 is no octal digit.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char c : input) {
        int const digit = hex_digit_value(static_cast<unsigned char>(c));
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        // Capping after each digit keeps the next product at 2^36 or less, so a long run of digits
        // cannot wrap round to a small number that would be accepted.
        value = std::min<uint64_t>(
            value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit), 1ull << 32);
    }
    return value;
}

// Decides whether a host has to be an IPv4 address. The answer is binding: parse_host then returns
// whatever parse_ipv4 says, so "foo.1" is refused and not taken for a name. One final dot is
// disregarded, as in parse_ipv4.
bool ends_in_a_number(std::string_view input)
{
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view const last = parts.back();
    // Plain digits count even where they make no valid number: "09" fails as octal, but still has
    // to reach parse_ipv4 to be refused there.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input)
{
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        auto const number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // The last part fills all the bytes that the others leave. "127.1" has two parts, so the shift
    // is 24 and the last must be below 2^24. A single part gets shift 32, which is where the
    // capped value 2^32 is refused.
    std::size_t const shift = 8 * (5 - numbers.size());
    if (numbers.back() >= (1ull << shift))
        return std::nullopt;
    uint64_t address = numbers.back();
    // Part i goes into byte 3 - i, counted from the low end: for "127.1" this adds 127 << 24 to 1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));

    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((address >> (8 * i)) & 0xFF);
        if (i > 0)
            out += '.';
    }
    return out;
}

// Reads the text between the brackets. `piece` is the index of the next piece to fill, and
// `compress` is the index right after the one that "::" took, if there was one.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::u32string_view input)
{
    std::array<uint16_t, 8> address {};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Past the end this yields a value that is no digit, colon or dot, so the lookaheads below
    // need no bounds checks of their own.
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : char32_t(-1); };

    if (at(p) == U':') {
        if (at(p + 1) != U':')
            return std::nullopt;
        p += 2;
        // "::" uses up a piece itself and thus stands for at least one zero piece; eight written
        // pieces beside it are refused.
        compress = ++piece;
    }
    while (p < input.size()) {
        if (piece == 8)
            return std::nullopt;
        // The colon that follows a piece is consumed along with it, so a colon found here belongs
        // to a "::". A second "::" is refused, since the number of zeros for each would be open.
        if (at(p) == U':') {
            if (compress)
                return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex_digit(at(p))) {
            value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == U'.') {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return std::nullopt;
            // The digits were read as hexadecimal but are the first decimal part, so step back and
            // read them again.
            p -= length;
            if (piece > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (p < input.size()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == U'.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(p)))
                    return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    unsigned const number = static_cast<unsigned>(at(p) - U'0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                // Two decimal parts share one piece: 192 and 168 give 192 * 0x100 + 168 = 0xC0A8.
                // Hence `piece` moves on after the second and the fourth.
                address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == U':') {
            ++p;
            // A single colon at the end, as in "1:2:", is refused. With "1::" a second colon is
            // still left here, and the next round takes it as the compression.
            if (p >= input.size())
                return std::nullopt;
        } else if (p < input.size()) {
            return std::nullopt;
        }
        address[piece] = static_cast<uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // The pieces read after "::" sit right behind it and are moved to the end, last one first.
        // "1::2" arrives as 1, 0, 2 with `compress` 2 and `piece` 3; the single swap exchanges
        // indexes 7 and 2, which leaves 1, six zeros and 2.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(std::array<uint16_t, 8> const& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 rules out a lone zero piece, and the strict comparison below keeps the earlier
    // of two runs of equal length.
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > longest) {
            compress = i;
            longest = end - i;
        }
        i = end;
    }

    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i >= *compress && i < *compress + longest) {
            // The piece before the run has already written its ":", so one more completes the
            // "::"; a run at the very start has to write both.
            if (i == *compress)
                out += i == 0 ? "::" : ":";
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned const digit = (address[i] >> shift) & 0x0F;
            // Leading zeros are skipped, but the last digit is written in any case: 0x00A0 gives
            // "a0" and 0 gives "0".
            if (digit == 0 && leading && shift > 0)
                continue;
            leading = false;
            out += digits[digit];
        }
        if (i != 7)
            out += ':';
    }
    return out;
}

// The serialised host, or absent when it does not parse.
std::optional<std::string> parse_host(std::u32string_view input)
{
    // front() and back() need a non-empty input; parse_https_url refuses an empty host before it
    // calls this.
    if (input.front() == U'[') {
        if (input.back() != U']' || input.size() < 2)
            return std::nullopt;
        auto const address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return "[" + serialize_ipv6(*address) + "]";
    }

    // Percent-decode the UTF-8 form, then read the bytes back as UTF-8.
    std::string bytes;
    for (char32_t c : input)
        append_utf8(bytes, c);
    std::string const domain = valid_utf8(percent_decoded(bytes));

    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return std::nullopt;
    // Asked of the mapped ASCII form, so that digits written as escapes or as full-width
    // characters are recognised as an address too.
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

// percent_encode leaves "%" alone, so an escaped dot arrives here as it was written, with either
// case of its hexadecimal digit.
bool is_single_dot(std::string_view segment)
{
    return segment == "." || segment == "%2e" || segment == "%2E";
}

bool is_double_dot(std::string_view segment)
{
    if (segment == "..")
        return true;
    auto lowered = std::string(segment);
    for (char& c : lowered)
        c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    return lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

} // namespace

// Moves `p` through the input from left to right: scheme, authority, path, query, fragment. Each
// refusal happens by the end of the port; after that, characters are only escaped and copied, and
// the result is put together from the parsed parts.
std::optional<std::string> parse_https_url(std::string_view text)
{
    // The input as scalar values, leading and trailing C0 controls and spaces
    // trimmed, then every tab and line break removed.
    std::u32string decoded;
    for_each_code_point(text, [&](char32_t c) {
        decoded += c;
        return true;
    });
    auto const is_c0_or_space = [](char32_t c) { return c <= 0x20; };
    std::size_t first = 0;
    std::size_t last = decoded.size();
    while (first < last && is_c0_or_space(decoded[first]))
        ++first;
    while (last > first && is_c0_or_space(decoded[last - 1]))
        --last;
    std::u32string input;
    for (std::size_t i = first; i < last; ++i) {
        char32_t const c = decoded[i];
        // The positions below all count in `input`, not in `text`. As the removal comes before the
        // scheme is read, a line break inside "https" does not keep it from matching.
        if (c != U'\t' && c != U'\n' && c != U'\r')
            input += c;
    }
    std::size_t const n = input.size();

    // Scheme: without one there is no absolute URL; any but https is refused.
    std::string scheme;
    std::size_t p = 0;
    if (p == n || !is_ascii_alpha(input[p]))
        return std::nullopt;
    while (p < n
        && (is_ascii_alphanumeric(input[p]) || input[p] == U'+' || input[p] == U'-' || input[p] == U'.')) {
        scheme += static_cast<char>(ascii_lower(input[p++]));
        // No scheme longer than the five letters of "https" can match, so reading stops at the
        // sixth character.
        if (scheme.size() > 5)
            return std::nullopt;
    }
    if (p == n || input[p] != U':' || scheme != "https")
        return std::nullopt;
    ++p;

    // Any number of slashes or backslashes may stand before the authority.
    while (p < n && (input[p] == U'/' || input[p] == U'\\'))
        ++p;

    // Authority: what comes before its last "@" is the user name and password,
    // and only an empty pair of them is accepted (a second "@" lands in one
    // of them as "%40").
    std::size_t authority_end = p;
    while (authority_end < n && !ends_authority(input[authority_end]))
        ++authority_end;
    std::u32string_view const authority(input.data() + p, authority_end - p);
    std::size_t host_start = p;
    if (std::size_t const at = authority.rfind(U'@'); at != npos) {
        std::u32string_view const userinfo = authority.substr(0, at);
        // "@host" and ":@host" both pass; the "@" then disappears, because the output is built
        // from the host alone.
        if (!userinfo.empty() && userinfo != U":")
            return std::nullopt;
        host_start = p + at + 1;
    }

    // Host, up to the first ":" outside brackets.
    std::size_t host_end = host_start;
    // Colons within brackets belong to an IPv6 address: in "[::1]:8080" the host ends at the colon
    // after "]".
    bool inside_brackets = false;
    for (; host_end < authority_end; ++host_end) {
        char32_t const c = input[host_end];
        if (c == U':' && !inside_brackets)
            break;
        if (c == U'[')
            inside_brackets = true;
        if (c == U']')
            inside_brackets = false;
    }
    if (host_end == host_start)
        return std::nullopt;
    auto const host = parse_host(std::u32string_view(input.data() + host_start, host_end - host_start));
    if (!host)
        return std::nullopt;

    // Port: digits only; the default port is dropped.
    std::string port;
    if (host_end < authority_end) {
        uint32_t value = 0;
        bool any = false;
        for (std::size_t i = host_end + 1; i < authority_end; ++i) {
            if (!is_ascii_digit(input[i]))
                return std::nullopt;
            // Capped above the highest port, so that many digits cannot wrap round into the valid
            // range. Leading zeros do no harm: "0443" gives 443 and is dropped like "443".
            value = std::min<uint32_t>(value * 10 + (input[i] - U'0'), 70000);
            any = true;
        }
        // A colon with no digits after it, as in "host:", counts as no port.
        if (any) {
            if (value > 65535)
                return std::nullopt;
            if (value != 443)
                port = std::to_string(value);
        }
    }

    // Path: segments end at "/" or "\"; "." segments vanish and ".." ones
    // remove the segment before them.
    p = authority_end;
    if (p < n && (input[p] == U'/' || input[p] == U'\\'))
        ++p;
    std::vector<std::string> path;
    std::string segment;
    for (;; ++p) {
        bool const at_end = p == n || input[p] == U'?' || input[p] == U'#';
        if (at_end || input[p] == U'/' || input[p] == U'\\') {
            // For "/a/b/../c" the list grows to a, b, loses b at the ".." and ends as a, c. A ".."
            // with nothing left to remove is dropped, so a path cannot climb above its root.
            if (is_double_dot(segment)) {
                if (!path.empty())
                    path.pop_back();
                // A dot segment at the end leaves an empty segment, which keeps the final slash:
                // "/a/b/.." becomes "/a/".
                if (at_end)
                    path.emplace_back();
            } else if (is_single_dot(segment)) {
                if (at_end)
                    path.emplace_back();
            } else {
                path.push_back(std::move(segment));
            }
            // Also needed after the move above, which leaves the string valid but with unspecified
            // contents.
            segment.clear();
            if (at_end)
                break;
        } else {
            percent_encode(segment, input[p], EncodeSet::path);
        }
    }

    std::string out = "https://" + *host;
    if (!port.empty())
        out += ":" + port;
    // `path` holds at least one item, because the last round of the loop adds one in each of its
    // branches; a "/" therefore always follows the host and port.
    for (std::string const& item : path)
        out += "/" + item;
    if (p < n && input[p] == U'?') {
        // Written even when nothing follows, so "/a?" and "/a" remain different URLs; the same
        // goes for "#".
        out += '?';
        for (++p; p < n && input[p] != U'#'; ++p)
            percent_encode(out, input[p], EncodeSet::special_query);
    }
    if (p < n && input[p] == U'#') {
        out += '#';
        // The fragment runs to the end of the input, so a further "#" or "?" is part of it and is
        // copied unescaped.
        for (++p; p < n; ++p)
            percent_encode(out, input[p], EncodeSet::fragment);
    }
    return out;
}

} // namespace zelvo
