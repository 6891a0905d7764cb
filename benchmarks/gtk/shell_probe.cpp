// Starts the desktop shell with N windows showing the probe page, prints the
// milliseconds from the start of the process until every window has painted,
// then keeps running until killed so that its memory can be read.
//   shell_probe <windows>

#include "probe_page.hpp"
#include "shell/gtk/desktop_backend.hpp"
#include "startup/bundle_maker.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zelvo::shell;

namespace {

// Brotli-compresses text for the asset table. On failure the result is an empty vector, not an
// error.
std::vector<uint8_t> compress(std::string_view text)
{
    return zelvo::brotli_compress({ reinterpret_cast<uint8_t const*>(text.data()), text.size() })
        .value_or(std::vector<uint8_t> {});
}

} // namespace

int main(int argc, char** argv)
{
    // Taken first, so that backend, builder and window creation count.
    auto started = std::chrono::steady_clock::now();
    int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    auto assets = std::make_shared<AssetTable>();
    assets->add("/probe.html", compress(zelvo::bench::probe_html), "text/html; charset=utf-8");
    assets->add("/probe.js", compress(zelvo::bench::probe_js), "text/javascript; charset=utf-8");
    // One entry per window names the painted call and the window's label. The labels w0, w1 and so
    // on must match those given in setup below.
    AccessList access;
    for (int i = 0; i < windows; ++i)
        access.push_back({ "painted", "w" + std::to_string(i) });

    // Captured by reference in the page-call handler, so it has to outlive run() at the end of
    // main.
    std::atomic<int> painted { 0 };
    auto backend = gtk::make_desktop_backend();
    if (!backend) {
        std::fprintf(stderr, "Zelvo: %s\n", backend.error().c_str());
        return 1;
    }
    AppBuilder builder;
    builder.assets(assets).access_list(access).on_page_call([&](App const&, PageCall& call) {
        call.reply.send(nlohmann::json());
        // The atomic increment gives each caller its own value, so one call alone sees the total
        // and prints, even if calls came from several threads.
        if (++painted == windows) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            std::printf("first-paint-ms %lld\n", static_cast<long long>(ms.count()));
            std::fflush(stdout);
        }
        return true;
    });
    // With 3 windows this makes w0, w1 and w2; the first failure ends the loop and is handed back
    // as the error. The page name probe.html refers to the asset added above as /probe.html.
    builder.setup([windows](App const& app) -> std::expected<void, std::string> {
        for (int i = 0; i < windows; ++i) {
            WindowOptions options;
            options.label = "w" + std::to_string(i);
            options.page = "probe.html";
            options.title = "probe";
            options.inner_size = { 380, 560 };
            auto made = app.create_window(options);
            if (!made)
                return std::unexpected(made.error());
        }
        return {};
    });
    auto application = builder.build(*backend);
    if (!application) {
        std::fprintf(stderr, "Zelvo: %s\n", application.error().c_str());
        return 1;
    }
    return (*application)->run();
}
