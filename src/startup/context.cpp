#include "startup/context.hpp"

#include "os/folders.hpp"
#include "os/resources.hpp"
#include "startup/window_icon.hpp"

#include <string_view>
#include <utility>

#ifndef ZELVO_UPDATE_ENDPOINT
#define ZELVO_UPDATE_ENDPOINT ""
#endif
#ifndef ZELVO_UPDATE_PUBKEY
#define ZELVO_UPDATE_PUBKEY ""
#endif

namespace zelvo {

namespace {

constexpr std::string_view product_name = "Zelvo";
constexpr std::string_view description = "Zelvo desktop task hub";
constexpr std::string_view package_name = "zelvo";

// The project's version, "major.minor.patch" as CMake gives it.
constexpr SemanticVersion parse_version(std::string_view text)
{
    uint64_t parts[3] {};
    std::size_t part = 0;
    for (char c : text) {
        if (c == '.')
            ++part;
        else if (part < 3)
            parts[part] = parts[part] * 10 + static_cast<uint64_t>(c - '0');
    }
    return { parts[0], parts[1], parts[2], {}, {} };
}

UpdaterConfig updater_config()
{
    UpdaterConfig updater { {}, ZELVO_UPDATE_PUBKEY, "passive" };
    if (std::string_view endpoint = ZELVO_UPDATE_ENDPOINT; !endpoint.empty())
        updater.endpoints.emplace_back(endpoint);
    return updater;
}

} // namespace

AssetBundle asset_bundle(EmbeddedAssets const& embedded)
{
    auto table = std::make_shared<shell::AssetTable>();
    for (auto const& asset : embedded.assets)
        table->add(std::string(asset.key), embedded.blob.subspan(asset.offset, asset.size),
            std::string(shell::mime_type_for(asset.key)));
    return { std::move(table), { embedded.script_hashes.begin(), embedded.script_hashes.end() } };
}

std::filesystem::path default_window_icon_file()
{
    return resource_path("icon.png");
}

AppContext generate_context(AssetBundle bundle, std::filesystem::path const& icon_file)
{
    std::optional<shell::Image> icon;
    if (auto loaded = load_window_icon(icon_file))
        icon = std::move(*loaded);
    return {
        .config = { std::string(product_name), ZELVO_VERSION, kAppIdentifier, updater_config() },
        .bundle = std::move(bundle),
        .default_window_icon = std::move(icon),
        .package = { std::string(product_name), parse_version(ZELVO_VERSION), {}, std::string(description),
            std::string(package_name) },
    };
}

AppContext generate_context(AssetBundle bundle)
{
    return generate_context(std::move(bundle), default_window_icon_file());
}

} // namespace zelvo
