/*
 * Makes the random secrets of one browser sign-in and turns raw bytes into text that fits in a
 * URL. The challenge is the hash of the verifier's encoded text, not of its 32 raw bytes, so the
 * verifier must be encoded before the challenge is computed. The raw buffers are wiped as soon as
 * their text exists.
 */
#include "hub/pkce.hpp"

#include <array>
#include <cerrno>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/random.h>

namespace zelvo {

namespace {

// getrandom without flags waits only until the system's pool was first seeded,
// then never fails but for a signal.
template<std::size_t N> std::array<unsigned char, N> random_bytes()
{
    std::array<unsigned char, N> bytes {};
    std::size_t got = 0;
    while (got < N) {
        ssize_t now = ::getrandom(bytes.data() + got, N - got, 0);
        // An interrupted call returns -1 and adds nothing, so the loop asks again for the same
        // remainder.
        if (now > 0)
            got += static_cast<std::size_t>(now);
    }
    return bytes;
}

template<std::size_t N> std::string base64url_of(std::array<unsigned char, N>& bytes)
{
    std::string text = base64url(std::string_view(reinterpret_cast<char const*>(bytes.data()), N));
    // The caller's array holds zeros from here on, so it can be encoded just once.
    OPENSSL_cleanse(bytes.data(), N);
    return text;
}

} // namespace

std::string base64url(std::string_view bytes)
{
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes:
    // 32 bytes need 4 * 11 + 1 = 45. The NUL and one "=" are cut below, which leaves 43.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
        reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::string pkce_challenge(std::string_view verifier)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(reinterpret_cast<unsigned char const*>(verifier.data()), verifier.size(), digest.data());
    return base64url_of(digest);
}

Pkce make_pkce()
{
    auto verifier_bytes = random_bytes<32>();
    auto state_bytes = random_bytes<16>();
    Pkce pkce;
    pkce.verifier = base64url_of(verifier_bytes);
    pkce.challenge = pkce_challenge(pkce.verifier);
    pkce.state = base64url_of(state_bytes);
    return pkce;
}

} // namespace zelvo
