#pragma once

// Whether a mail's sender passed authentication, from the Authentication-Results
// header that the receiving server added (RFC 8601).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::mailread {

struct AuthResult {
    std::string method; // "dkim", "spf", "dmarc", ... in lower case, without a version
    std::string result; // "pass", "fail", ... in lower case
    // ("header.d", "acme.example"): property names in lower case, values unquoted.
    std::vector<std::pair<std::string, std::string>> properties;
};

// The results of one header value; comments dropped. Never fails: what does
// not read as a result is left out.
std::vector<AuthResult> parse_authentication_results(std::string_view value);

// Whether the results vouch for the address in From: a DMARC pass, or a DKIM
// signature or an SPF check that passed for the From address's domain (or a
// domain or subdomain of it), and no DMARC failure. Only the topmost header
// counts: the one the user's own server added; lower ones may come from anyone.
bool sender_authenticated(std::string_view topmost_header, std::string_view from_address);

} // namespace zelvo::mailread
