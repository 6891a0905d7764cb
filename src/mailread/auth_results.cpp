/*
 * Decides from an authentication header whether its verdicts speak for the sender's domain.
 * segments strips comments and quotes and splits the value, words cuts each part at blanks, and
 * parse_authentication_results makes a method, a result and properties from them.
 * sender_authenticated weighs these: one aligned pass is enough, but a failed dmarc overrules it.
 */
#include "mailread/auth_results.hpp"

#include "mailread/mail_text.hpp"
#include "text/domain.hpp"

#include <algorithm>

namespace zelvo::mailread {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value with comments (nested, with quoted pairs) turned into blanks,
// split at the semicolons that stand outside quoted strings.
std::vector<std::string> segments(std::string_view value)
{
    std::vector<std::string> parts(1);
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char const c = value[i];
        // An escaped character is kept inside quotes and dropped inside a comment; in neither case
        // can it end the quote or the comment.
        if (c == '\\' && (quoted || depth > 0) && i + 1 < value.size()) {
            if (quoted)
                parts.back() += value[i + 1];
            ++i;
            continue;
        }
        // A closed outer comment leaves one blank, so that the words on its two sides stay apart.
        // A comment that is not closed takes the rest of the value with it.
        if (depth > 0) {
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                parts.back() += ' ';
            continue;
        }
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                parts.back() += c;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(')
            depth = 1;
        else if (c == ';')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// The words are views into text, which must outlive them.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> found;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_blank(text[pos]))
            ++pos;
        std::size_t const start = pos;
        while (pos < text.size() && !is_blank(text[pos]))
            ++pos;
        if (pos > start)
            found.push_back(text.substr(start, pos - start));
    }
    return found;
}

// The domain of an address ("user@host" or "@host") or a bare domain.
std::string domain_of(std::string_view address)
{
    auto const at = address.rfind('@');
    return ascii_lower(at == std::string_view::npos ? address : address.substr(at + 1));
}

// Either side may be the parent: example.com and mail.example.com align both ways. An empty domain
// aligns with nothing, so a dkim or spf pass without its property does not count.
bool aligned(std::string_view domain, std::string_view from_domain)
{
    return !domain.empty()
        && (is_domain_or_subdomain(from_domain, domain) || is_domain_or_subdomain(domain, from_domain));
}

// Gives the first property of that name, or an empty text. Names are lowered during parsing, so
// the name asked for must be in lower case.
std::string_view property(AuthResult const& result, std::string_view name)
{
    auto found = std::ranges::find(result.properties, name, &std::pair<std::string, std::string>::first);
    return found == result.properties.end() ? std::string_view() : std::string_view(found->second);
}

} // namespace

std::vector<AuthResult> parse_authentication_results(std::string_view value)
{
    std::vector<AuthResult> results;
    auto const parts = segments(value);
    // The first part names the server that checked; the results follow.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto const tokens = words(parts[i]);
        if (tokens.empty())
            continue;
        auto const equals = tokens[0].find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        AuthResult result;
        std::string_view method = tokens[0].substr(0, equals);
        // Cuts a version off the method: dkim/1=pass gives dkim.
        method = method.substr(0, method.find('/'));
        result.method = ascii_lower(method);
        result.result = ascii_lower(tokens[0].substr(equals + 1));
        for (std::size_t t = 1; t < tokens.size(); ++t) {
            auto const sign = tokens[t].find('=');
            if (sign == std::string_view::npos || sign == 0)
                continue;
            // The value keeps its case here; domain_of lowers it when domains are compared.
            result.properties.emplace_back(
                ascii_lower(tokens[t].substr(0, sign)), tokens[t].substr(sign + 1));
        }
        results.push_back(std::move(result));
    }
    return results;
}

bool sender_authenticated(std::string_view topmost_header, std::string_view from_address)
{
    std::string const from_domain = domain_of(from_address);
    if (from_domain.empty() || from_address.find('@') == std::string_view::npos)
        return false;
    // Kept until the loop ends instead of returning at the first pass, since a dmarc fail may
    // follow. For a sender at mail.example.com, dkim=pass header.d=example.com sets it, and a
    // later dmarc=fail still gives false.
    bool vouched = false;
    for (auto const& result : parse_authentication_results(topmost_header)) {
        if (result.method == "dmarc") {
            if (result.result == "fail")
                return false;
            // A dmarc pass that names no header.from counts as it stands; one that names it must
            // align.
            std::string_view const checked = property(result, "header.from");
            if (result.result == "pass" && (checked.empty() || aligned(domain_of(checked), from_domain)))
                vouched = true;
        } else if (result.method == "dkim" && result.result == "pass") {
            std::string_view signer = property(result, "header.d");
            // header.i can have the form @host, from which domain_of takes the host.
            if (signer.empty())
                signer = property(result, "header.i");
            vouched = vouched || aligned(domain_of(signer), from_domain);
        } else if (result.method == "spf" && result.result == "pass") {
            vouched = vouched || aligned(domain_of(property(result, "smtp.mailfrom")), from_domain);
        }
    }
    return vouched;
}

} // namespace zelvo::mailread
