/*
 * Tests the build option, the marker file and the environment in turn; the first hit decides.
 */
#include "os/packaging.hpp"

#include <system_error>

#ifndef ZELVO_PACKAGED
#define ZELVO_PACKAGED 0
#endif

namespace zelvo {

bool is_packaged_install()
{
    return is_packaged_install(process_env, "/.flatpak-info");
}

bool is_packaged_install(EnvLookup const& env, std::filesystem::path const& flatpak_info)
{
    if (ZELVO_PACKAGED)
        return true;
    // A failed lookup counts as absent instead of throwing.
    std::error_code error;
    if (std::filesystem::exists(flatpak_info, error))
        return true;
    return env("SNAP").has_value();
}

} // namespace zelvo
