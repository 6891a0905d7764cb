// The update manifest from the update host: any bytes read without throwing;
// an offer it takes has an https address, a signature, and a version that
// writes back as the manifest gave it.

#include "fuzz_check.hpp"
#include "updater/manifest.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto offer = zelvo::read_manifest(zelvo::fuzz::as_text(data, size), "linux-x86_64");
    if (!offer)
        return 0;
    FUZZ_CHECK(offer->url.starts_with("https://"));
    FUZZ_CHECK(!offer->signature.empty());
    FUZZ_CHECK(zelvo::version_text(offer->parsed) == offer->version);
    FUZZ_CHECK(zelvo::parse_semantic_version(offer->version) == offer->parsed);
    return 0;
}
