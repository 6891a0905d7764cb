#pragma once

// The application context: everything fixed at build time that the shell
// takes for the whole run. Built once at start, read-only afterwards.

#include "shell/access.hpp"
#include "shell/assets.hpp"
#include "shell/menu.hpp"
#include "startup/embedded_assets.hpp"
#include "text/semantic_version.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// The update endpoint and the public key are installation settings
// (docs/installation.md), read by the updater when it installs itself.
struct UpdaterConfig {
    std::string install_mode; // "passive": the installer asks the user nothing
};

struct AppConfig {
    std::string product_name; // "Zelvo"
    std::string version; // "0.1.1"
    std::string identifier; // "com.zelvo.desktop", which also names the data folder
    UpdaterConfig updater;
};

struct AssetBundle {
    std::shared_ptr<shell::AssetTable const> assets;
    // One policy source expression per script, "'sha256-...'".
    std::vector<std::string> script_hashes;
};

struct PackageInfo {
    std::string name; // "Zelvo"
    SemanticVersion version;
    std::vector<std::string> authors;
    std::string description;
    std::string package_name; // "zelvo"
};

struct AppContext {
    AppConfig config;
    AssetBundle bundle;
    std::optional<shell::Image> default_window_icon;
    PackageInfo package;
};

// The table the shell serves, with each file's MIME type by its name.
AssetBundle asset_bundle(EmbeddedAssets const& embedded);

// The installed icon the windows show: "icon.png" in the resource folder.
std::filesystem::path default_window_icon_file();

// Has no failure: without a readable icon the context has no default window icon.
AppContext generate_context(AssetBundle bundle, std::filesystem::path const& icon_file);
AppContext generate_context(AssetBundle bundle);

} // namespace zelvo
