#pragma once

// Where an update is staged: ".<tree name>.update" beside the install tree, on
// its file system so that the unpacked tree can take the old one's place by
// rename. The program writes the package there as "package.tar"; the
// installer unpacks it into "new".

#include <filesystem>

namespace zelvo {

inline std::filesystem::path update_staging_folder(std::filesystem::path const& install)
{
    return install.parent_path() / ("." + install.filename().string() + ".update");
}

} // namespace zelvo
