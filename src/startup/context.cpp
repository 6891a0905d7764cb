#include "startup/context.hpp"

#include "os/folders.hpp"
#include "os/resources.hpp"
#include "startup/window_icon.hpp"

#include <string_view>
#include <utility>

namespace zelvo {

namespace {

constexpr std::string_view product_name = "Zelvo";
constexpr std::string_view description = "Zelvo desktop task hub";
constexpr std::string_view package_name = "zelvo";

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
        .config = { std::string(product_name), ZELVO_VERSION, kAppIdentifier, UpdaterConfig { "passive" } },
        .bundle = std::move(bundle),
        .default_window_icon = std::move(icon),
        .package
        = { std::string(product_name), parse_semantic_version(ZELVO_VERSION).value_or(SemanticVersion {}), {},
            std::string(description), std::string(package_name) },
    };
}

AppContext generate_context(AssetBundle bundle)
{
    return generate_context(std::move(bundle), default_window_icon_file());
}

} // namespace zelvo
