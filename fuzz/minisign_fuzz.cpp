// minisign texts from the manifest and the installation: any bytes read as a
// signature and as a public key without throwing, and a signature that reads
// is checked against a key without fault and never found valid for bytes
// nobody signed.

#include "fuzz_check.hpp"
#include "updater/minisign.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto const text = zelvo::fuzz::as_text(data, size);
    auto key = zelvo::read_public_key(text);
    auto signature = zelvo::read_signature(text);
    if (signature) {
        FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos);
        zelvo::MinisignPublicKey nobody;
        nobody.key_id = signature->key_id;
        nobody.key[0] = 1;
        FUZZ_CHECK(!zelvo::verify_minisign(nobody, *signature, text));
    }
    if (key && signature)
        (void)zelvo::verify_minisign(*key, *signature, text);
    return 0;
}
