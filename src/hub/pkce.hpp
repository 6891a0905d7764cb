#pragma once

// The secrets of one browser sign-in (OAuth 2.0 with PKCE, method S256).

#include <string>
#include <string_view>

namespace zelvo {

struct Pkce {
    std::string verifier; // 32 random bytes in base64url: 43 characters
    std::string challenge; // base64url of the SHA-256 of the verifier's text: 43 characters
    std::string state; // 16 further random bytes in base64url: 22 characters
};

// New secrets from the system's random source; cannot fail.
Pkce make_pkce();

// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

// RFC 4648 section 5, without trailing "=".
std::string base64url(std::string_view bytes);

} // namespace zelvo
