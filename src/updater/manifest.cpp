/*
 * Turns the body of an update manifest into an UpdateOffer for one platform. The checks run from
 * the outside in: a JSON object, a version that parses, the platform table, the platform's entry,
 * its address and its signature; the first one that fails ends the reading with its own error
 * text. A member that is missing and one that is not a text both come out empty, so one check
 * refuses both. The signature is tested here only for being present.
 */
#include "updater/manifest.hpp"

#include "text/https_url.hpp"
#include "updater/failure.hpp"

#include <nlohmann/json.hpp>

namespace zelvo {

namespace {

using nlohmann::json;

// A text member of `object`; empty when absent or not a text.
std::string text_member(json const& object, char const* name)
{
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

std::string_view update_platform()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

std::expected<UpdateOffer, std::string> read_manifest(std::string_view body, std::string_view platform)
{
    // With exceptions turned off by the last argument, a body that does not parse gives a
    // discarded value for the next test instead of throwing.
    json manifest = json::parse(body, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return fail("the update manifest is not a JSON object");
    UpdateOffer offer;
    offer.version = text_member(manifest, "version");
    auto parsed = parse_semantic_version(offer.version);
    if (!parsed)
        return fail("the update manifest's version is not a version number");
    offer.parsed = std::move(*parsed);
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object())
        return fail("the update manifest lists no platforms");
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object())
        return fail("the update manifest has no package for " + std::string(platform));
    auto url = parse_https_url(text_member(*entry, "url"));
    if (!url)
        return fail("the update manifest's package address is not an https URL");
    offer.url = std::move(*url);
    offer.signature = text_member(*entry, "signature");
    if (offer.signature.empty())
        return fail("the update manifest's package has no signature");
    return offer;
}

} // namespace zelvo
