// The manifest reader and the version rules of the updater.

#include "updater/manifest.hpp"
#include "updater/self_updater.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// The entry is filed under linux-x86_64, the platform these tests ask for. The JSON library turns
// nested lists of name and value pairs into objects, so the braces must keep that shape.
json manifest(json entry, std::string version = "1.2.3")
{
    return { { "version", version }, { "platforms", { { "linux-x86_64", std::move(entry) } } } };
}

// The signature has the four lines of a minisign file but is no real signature. That is enough
// here, because reading a manifest passes the text on without verifying it.
json const good_entry = { { "url", "https://updates.example/zelvo-1.2.3.tar" },
    { "signature", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n" } };

TEST(Manifest, GivesTheVersionAddressAndSignatureForThisPlatform)
{
    auto offer = read_manifest(manifest(good_entry, "1.2.3-rc.1+build.7").dump(), "linux-x86_64");
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_EQ(offer->version, "1.2.3-rc.1+build.7");
    // The text is split at the hyphen and the plus sign: 1.2.3-rc.1+build.7 gives the numbers 1, 2
    // and 3, the pre-release "rc.1" and the build "build.7", with neither separator kept.
    EXPECT_EQ(offer->parsed, (SemanticVersion { 1, 2, 3, "rc.1", "build.7" }));
    EXPECT_EQ(offer->url, "https://updates.example/zelvo-1.2.3.tar");
    // The line breaks inside the signature are escaped in the JSON text and must come back
    // unchanged, since the signature reader depends on its lines.
    EXPECT_EQ(offer->signature, good_entry["signature"].get<std::string>());
}

struct BadManifest {
    std::string name;
    std::string body;
    std::string error;
};

class BadManifests : public ::testing::TestWithParam<BadManifest> { };

TEST_P(BadManifests, AreRefusedWithTheirReason)
{
    EXPECT_EQ(read_manifest(GetParam().body, "linux-x86_64").error(), GetParam().error);
}

// The entry is taken by value, so a case alters its own copy and the shared good_entry stays valid
// for the others.
json with(json entry, std::string const& key, json value)
{
    entry[key] = std::move(value);
    return entry;
}

// Starting from good_entry means that a case fails for the one value it changes. NoVersion also
// has an empty platform list, yet the version is what gets reported, so the version is judged
// first. A number in place of the address gives the same error as a plain http address.
INSTANTIATE_TEST_SUITE_P(Manifest, BadManifests,
    ::testing::Values(BadManifest { "NotJson", "<html>", "the update manifest is not a JSON object" },
        BadManifest { "AList", "[]", "the update manifest is not a JSON object" },
        BadManifest { "NoVersion", json { { "platforms", json::object() } }.dump(),
            "the update manifest's version is not a version number" },
        BadManifest { "VersionWithV", manifest(good_entry, "v1.2.3").dump(),
            "the update manifest's version is not a version number" },
        BadManifest {
            "NoPlatforms", json { { "version", "1.0.0" } }.dump(), "the update manifest lists no platforms" },
        BadManifest { "OtherPlatform",
            json { { "version", "1.0.0" }, { "platforms", { { "windows-x86_64", good_entry } } } }.dump(),
            "the update manifest has no package for linux-x86_64" },
        BadManifest { "PlainHttp", manifest(with(good_entry, "url", "http://updates.example/p.tar")).dump(),
            "the update manifest's package address is not an https URL" },
        BadManifest { "UrlNotText", manifest(with(good_entry, "url", 7)).dump(),
            "the update manifest's package address is not an https URL" },
        BadManifest { "NoSignature", manifest(with(good_entry, "signature", "")).dump(),
            "the update manifest's package has no signature" }),
    [](auto const& info) { return info.param.name; });

// An empty `parsed` means that the text must be refused.
struct VersionCase {
    std::string name;
    std::string text;
    std::optional<SemanticVersion> parsed;
};

class Versions : public ::testing::TestWithParam<VersionCase> { };

TEST_P(Versions, ReadAsSemanticVersioningWritesThem)
{
    EXPECT_EQ(parse_semantic_version(GetParam().text), GetParam().parsed);
    // Writing a parsed version must give back the exact text it was read from, so nothing is lost
    // or normalised on the way. A refused text has nothing to write.
    if (GetParam().parsed) {
        EXPECT_EQ(version_text(*GetParam().parsed), GetParam().text);
    }
}

// Large and TooLarge sit on either side of the 64-bit limit: 18446744073709551615 is read, and one
// more is refused instead of wrapping round to 0. A numeric pre-release part may not start with a
// zero, so "01" fails, while build metadata may, so "001" passes.
INSTANTIATE_TEST_SUITE_P(Manifest, Versions,
    ::testing::Values(VersionCase { "Plain", "0.1.1", SemanticVersion { 0, 1, 1, "", "" } },
        VersionCase { "Large", "18446744073709551615.0.10", SemanticVersion { UINT64_MAX, 0, 10, "", "" } },
        VersionCase { "PreRelease", "1.0.0-alpha.0.x-y", SemanticVersion { 1, 0, 0, "alpha.0.x-y", "" } },
        VersionCase { "Build", "1.0.0+001.sha-5114f85", SemanticVersion { 1, 0, 0, "", "001.sha-5114f85" } },
        VersionCase { "Both", "1.0.0-rc.1+b", SemanticVersion { 1, 0, 0, "rc.1", "b" } },
        VersionCase { "TooLarge", "18446744073709551616.0.0", std::nullopt },
        VersionCase { "LeadingZero", "01.0.0", std::nullopt },
        VersionCase { "PreReleaseLeadingZero", "1.0.0-01", std::nullopt },
        VersionCase { "TwoParts", "1.0", std::nullopt }, VersionCase { "FourParts", "1.0.0.0", std::nullopt },
        VersionCase { "EmptyIdentifier", "1.0.0-a..b", std::nullopt },
        VersionCase { "EmptyBuild", "1.0.0+", std::nullopt },
        VersionCase { "Underscore", "1.0.0-a_b", std::nullopt },
        VersionCase { "Blank", " 1.0.0", std::nullopt }, VersionCase { "Empty", "", std::nullopt }),
    [](auto const& info) { return info.param.name; });

TEST(VersionDiffers, ForAnyPartIncludingBuildMetadataAndOlderVersions)
{
    // The offered versions are variations of this one, mostly with a single part changed, so a
    // part left out of the comparison would fail its own case. The question is whether they
    // differ, not which is newer: 0.9.0 is older and still counts, and so does b8 against b7,
    // although Semantic Versioning ignores build metadata when it orders versions.
    SemanticVersion const running { 1, 2, 3, "rc.1", "b7" };
    EXPECT_FALSE(version_differs(running, running));
    for (auto offered : { SemanticVersion { 2, 2, 3, "rc.1", "b7" },
             SemanticVersion { 1, 3, 3, "rc.1", "b7" }, SemanticVersion { 1, 2, 4, "rc.1", "b7" },
             SemanticVersion { 1, 2, 3, "rc.2", "b7" }, SemanticVersion { 1, 2, 3, "rc.1", "b8" },
             SemanticVersion { 1, 2, 3, "", "b7" }, SemanticVersion { 0, 9, 0, "", "" } })
        EXPECT_TRUE(version_differs(running, offered)) << version_text(offered);
}

} // namespace
} // namespace zelvo::testing
