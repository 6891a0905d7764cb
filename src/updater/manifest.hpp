#pragma once

// The update manifest at the update endpoint: a JSON object with the offered
// "version" and, under "platforms", for this platform's name the package's
// "url" and its "signature" (the text of its minisign signature file).
// docs/update-host.md describes it for whoever keeps the host.

#include "text/semantic_version.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace zelvo {

struct UpdateOffer {
    std::string version; // as the manifest writes it
    SemanticVersion parsed;
    std::string url; // https, normalised
    std::string signature; // minisign signature text
};

// This build's platform name in the manifest, "linux-x86_64" on x86-64.
std::string_view update_platform();

// The offer for `platform`; an error text when the manifest is not one or
// names no package for the platform.
[[nodiscard]] std::expected<UpdateOffer, std::string> read_manifest(
    std::string_view body, std::string_view platform);

} // namespace zelvo
