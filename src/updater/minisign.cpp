/*
 * Reads minisign public keys and signatures into fixed-size arrays and checks bytes against them
 * with libsodium. Both readers split their text into lines, decode the Base64 ones and compare the
 * decoded sizes before they copy, so the fixed offsets stay inside the buffers. verify_minisign
 * then works on the parsed structures alone: the key id first, then the signature over the file,
 * then the one over the trusted comment.
 */
#include "updater/minisign.hpp"

#include "updater/failure.hpp"

#include <algorithm>
#include <optional>
#include <sodium.h>
#include <vector>

namespace zelvo {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// minisign's own limits on a comment, with room for its prefix.
constexpr std::size_t comment_limit = 1024;
constexpr std::size_t trusted_comment_limit = 8192;
constexpr std::size_t signature_text_limit = 16384;

// sodium_init answers 0 the first time, 1 when the library is already set up and -1 on failure.
// The static keeps that first result for the whole run, a failure included, and its initialisation
// is thread-safe.
bool sodium_ready()
{
    static bool const ready = sodium_init() >= 0;
    return ready;
}

// Strict Base64 with padding; none when `text` is not exactly that.
std::optional<std::vector<uint8_t>> base64_bytes(std::string_view text)
{
    if (!sodium_ready())
        return std::nullopt;
    // An upper bound, cut to the real length below: 56 characters reserve 56 / 4 * 3 + 3 = 45
    // bytes for the 42 of a key line. The extra 3 cover the rounding of the division.
    std::vector<uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    char const* end = nullptr;
    // Given an end pointer, sodium_base642bin can succeed after stopping at a character that is
    // not Base64. The end must therefore also be the end of the text, or trailing characters would
    // pass.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The lines of `text`, each without its "\n" (and a "\r" before it); a last
// line without its "\n" counts, an empty one after the last "\n" does not.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would never end.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

std::expected<MinisignPublicKey, std::string> read_public_key(std::string_view base64_file)
{
    auto file = base64_bytes(base64_file);
    if (!file)
        return fail("the update public key is not Base64");
    std::string_view text(reinterpret_cast<char const*>(file->data()), file->size());
    if (text.size() > 2 * comment_limit)
        return fail("the update public key is too long");
    auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return fail("the update public key is not a minisign public key");
    auto key_line = base64_bytes(lines[1]);
    // The 42 bytes are the two letters "Ed", 8 bytes of key id and 32 of key, hence the offsets 2
    // and 10 below.
    if (!key_line || key_line->size() != 42 || (*key_line)[0] != 'E' || (*key_line)[1] != 'd')
        return fail("the update public key is not a minisign public key");
    MinisignPublicKey key;
    std::copy_n(key_line->begin() + 2, 8, key.key_id.begin());
    std::copy_n(key_line->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<MinisignSignature, std::string> read_signature(std::string_view text)
{
    if (text.size() > signature_text_limit)
        return fail("the signature is too long");
    auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || lines[0].size() > comment_limit
        || !lines[2].starts_with(trusted_prefix) || lines[2].size() > trusted_comment_limit)
        return fail("the signature is not a minisign signature");
    auto signature_line = base64_bytes(lines[1]);
    auto global_line = base64_bytes(lines[3]);
    // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is a
    // bare 64.
    if (!signature_line || signature_line->size() != 74 || !global_line || global_line->size() != 64)
        return fail("the signature is not a minisign signature");
    MinisignSignature signature;
    auto const algorithm = std::string_view(reinterpret_cast<char const*>(signature_line->data()), 2);
    if (algorithm == "ED")
        signature.prehashed = true;
    else if (algorithm != "Ed")
        return fail("the signature uses an unknown algorithm");
    std::copy_n(signature_line->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(signature_line->begin() + 10, 64, signature.signature.begin());
    // Copied into a string because the lines are only views into the caller's text.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::ranges::copy(*global_line, signature.global_signature.begin());
    return signature;
}

std::expected<void, std::string> verify_minisign(
    MinisignPublicKey const& key, MinisignSignature const& signature, std::string_view bytes)
{
    if (!sodium_ready())
        return fail("the signature cannot be checked");
    // The id is only a label that gives a clearer error for a wrong key; the proof lies in the two
    // signature checks below.
    if (signature.key_id != key.key_id)
        return fail("the package was signed with another key");
    auto const* message = reinterpret_cast<unsigned char const*>(bytes.data());
    std::size_t message_size = bytes.size();
    // Declared outside the branch because `message` may point into it until the check below is
    // done.
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest {};
    if (signature.prehashed) {
        if (crypto_generichash(digest.data(), digest.size(), message, message_size, nullptr, 0) != 0)
            return fail("the signature cannot be checked");
        message = digest.data();
        message_size = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message, message_size, key.key.data()) != 0)
        return fail("the package's signature does not match");
    // The global signature covers the 64 raw signature bytes followed directly by the comment
    // without its prefix: a comment of 20 bytes makes a message of 84.
    std::string global(signature.signature.begin(), signature.signature.end());
    global += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
            reinterpret_cast<unsigned char const*>(global.data()), global.size(), key.key.data())
        != 0)
        return fail("the signature's trusted comment does not match");
    return {};
}

} // namespace zelvo
