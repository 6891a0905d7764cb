#pragma once

#include "os/environment.hpp"

#include <filesystem>

namespace zelvo {

// Whether Zelvo was installed by a package system that also updates it: a Flatpak sandbox
// (/.flatpak-info exists), a Snap ($SNAP set) or a build for a distribution's package
// (the ZELVO_PACKAGED build option). Such an install never updates itself.
bool is_packaged_install();

// The same test with the environment and the Flatpak marker file given.
bool is_packaged_install(EnvLookup const& env, std::filesystem::path const& flatpak_info);

} // namespace zelvo
