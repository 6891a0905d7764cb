#include "text/secret_redactor.hpp"

#include "text/plain_text.hpp"
#include "text/regex.hpp"

#include <array>
#include <cmath>
#include <fmt/format.h>

namespace zelvo {

namespace {

// Every length has no upper bound: a secret longer than a bound would
// otherwise come through in part, or whole where a closing \b cannot be met.
// Keys, tokens and hexadecimal runs are ASCII, so they start and end where no
// ASCII letter, digit or underscore stands beside them; a Unicode \b would
// miss a token glued to Japanese or Chinese text, which has no spaces.
struct SecretExpressions {
    std::array<Regex, 7> shapes {
        // PEM private key, to its end line or to the end of the text.
        Regex(
            R"((?s)-----BEGIN [A-Z ]{0,30}PRIVATE KEY-----.*?(?:-----END [A-Z ]{0,30}PRIVATE KEY-----|\z))"),
        // AWS access key ID.
        Regex(R"((?<![A-Za-z0-9_])AKIA[A-Z0-9]{16}(?![A-Za-z0-9_]))"),
        // Anthropic's and other AI services' secret keys.
        Regex(R"((?<![A-Za-z0-9_])sk-[A-Za-z0-9_-]{16,})"),
        // Slack bot, user, app, refresh, session and rotating-export tokens.
        Regex(R"((?<![A-Za-z0-9_])xox[abeprs]-[A-Za-z0-9-]{10,})"),
        // GitHub personal, OAuth, user-to-server, server-to-server and refresh tokens.
        Regex(R"((?<![A-Za-z0-9_])gh[pousr]_[A-Za-z0-9]{20,})"),
        // GitLab personal access token.
        Regex(R"((?<![A-Za-z0-9_])glpat-[A-Za-z0-9_-]{20,})"),
        // JSON Web Token: the first segment opens with {" in base64url.
        Regex(R"((?<![A-Za-z0-9_])eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,})"),
    };
    Regex link_credentials { R"((?i)\b([a-z][a-z0-9+.-]{1,20}://[^\s:@/]+):([^\s@/]+)@)" };
    Regex authorization_value { R"((?i)\b(bearer|basic)\s+([A-Za-z0-9._~+/=-]{8,}))" };
    // A hyphen or an en dash separates the word from its value only with white
    // space on one side: "password-protected" is a word, "password - x" is not.
    Regex password_line {
        R"((?im)(^|[^A-Za-z])(password|passwd|pwd|pw|passcode)(["']?(?:[ \t]*:|[ \t]+(?:-{1,2}|\x{2013})|(?:-{1,2}|\x{2013})(?=[ \t]))[ \t]*["']?|[ \t]+is[ \t]+)([^\n]+))"
    };
    Regex pin_digits { R"((?i)\b(pin|otp)\b([ \t]*[:=#-]?[ \t]*)\d{4,8}\b)" };
    Regex credential_value {
        R"((?i)(^|[^A-Za-z])(password|passwd|pwd|pass|passcode|api[ _-]?key|apikey|secret|access[ _-]?token|refresh[ _-]?token|token|access[ _-]?key|client[ _-]?secret|credentials?|pin|otp|code)(["']?\s*[:=]\s*["']?|\s+is\s+)([^\s"',;]+))"
    };
    Regex code_phrase { R"((?i)\b(password|passcode|pin|code)\b([^\n]{0,40}?)\bis\s+([^\s,;]{3,}))" };
    Regex hex_run { R"((?i)(?<![A-Za-z0-9_])[0-9a-f]{32,}(?![A-Za-z0-9_]))" };
    Regex token_run { R"([A-Za-z0-9+/_=-]{32,})" };
};

SecretExpressions const& secret_expressions()
{
    static SecretExpressions const compiled;
    return compiled;
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}
bool is_ascii_lower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool is_ascii_upper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// An authorization value looks like a credential, not a word of running text
// ("basic understanding.", "Bearer instruments"): it holds a digit or one of
// the symbols + / = _ ~, or a capital letter after its first character.
bool looks_like_credential(std::string_view value)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        char const c = value[i];
        if (is_ascii_digit(c) || c == '+' || c == '/' || c == '=' || c == '_' || c == '~')
            return true;
        if (is_ascii_upper(c) && i > 0)
            return true;
    }
    return false;
}

double entropy_bits(std::string_view run)
{
    std::array<std::size_t, 256> counts {};
    for (char c : run)
        ++counts[static_cast<unsigned char>(c)];
    double bits = 0;
    double const n = static_cast<double>(run.size());
    for (std::size_t count : counts) {
        if (count == 0)
            continue;
        double const p = static_cast<double>(count) / n;
        bits -= p * std::log2(p);
    }
    return bits;
}

bool is_secret_run(std::string_view run)
{
    bool digit = false;
    bool lower = false;
    bool upper = false;
    bool slash = false;
    for (char c : run) {
        digit = digit || is_ascii_digit(c);
        lower = lower || is_ascii_lower(c);
        upper = upper || is_ascii_upper(c);
        slash = slash || c == '/';
    }
    if (!(lower || upper) || !digit)
        return false;
    if (lower && upper && !slash)
        return true;
    return entropy_bits(run) >= 4.5;
}

std::optional<std::string> keep_groups(RegexMatch const& match, std::initializer_list<std::size_t> groups)
{
    std::string out;
    for (std::size_t group : groups)
        out.append(match.group(group));
    out.append(secret_marker);
    return out;
}

constexpr int max_passes = 4;

// A secret may stand in text the engine could not check, so that text is hidden
// whole; what was checked before it keeps its words.
std::string or_hidden(Replaced replaced)
{
    if (replaced)
        return std::move(*replaced);
    return std::move(replaced.error().done) + std::string(secret_marker);
}

// One pass of every step over the text.
std::string redact_once(std::string text)
{
    auto const& e = secret_expressions();
    for (Regex const& shape : e.shapes)
        text = or_hidden(shape.replace_all_with(text, secret_marker));

    text = or_hidden(
        e.link_credentials.replace_all(text, [](RegexMatch const& m) -> std::optional<std::string> {
            return fmt::format("{}:{}@", m.group(1), secret_marker);
        }));
    text = or_hidden(
        e.authorization_value.replace_all(text, [](RegexMatch const& m) -> std::optional<std::string> {
            if (!looks_like_credential(m.group(2)))
                return std::nullopt;
            return fmt::format("{} {}", m.group(1), secret_marker);
        }));
    text = or_hidden(e.password_line.replace_all(text, [](RegexMatch const& m) {
        return keep_groups(m, { 1, 2, 3 });
    }));
    text = or_hidden(e.pin_digits.replace_all(text, [](RegexMatch const& m) {
        return keep_groups(m, { 1, 2 });
    }));
    text = or_hidden(e.credential_value.replace_all(text, [](RegexMatch const& m) {
        return keep_groups(m, { 1, 2, 3 });
    }));
    // "PIN [hidden] is ready": the code stood before "is" and is hidden already.
    text = or_hidden(e.code_phrase.replace_all(text, [](RegexMatch const& m) -> std::optional<std::string> {
        if (m.group(2).find(secret_marker) != std::string_view::npos)
            return std::nullopt;
        return fmt::format("{}{}is {}", m.group(1), m.group(2), secret_marker);
    }));
    text = or_hidden(e.hex_run.replace_all_with(text, secret_marker));
    return or_hidden(e.token_run.replace_all(text, [](RegexMatch const& m) -> std::optional<std::string> {
        return is_secret_run(m.whole()) ? std::string(secret_marker) : std::string(m.whole());
    }));
}

} // namespace

std::string redact_secrets(std::string_view input)
{
    std::string text = first_characters(input, redactor_input_limit);
    // A marker that a later step writes can complete a match for an earlier
    // one ("s://u:" + a run hidden up to a ":" + "x@"), so the steps run again
    // until the text holds nothing they would hide.
    for (int pass = 0; pass < max_passes; ++pass) {
        std::string next = redact_once(text);
        if (next == text)
            break;
        text = std::move(next);
    }
    return text;
}

} // namespace zelvo
