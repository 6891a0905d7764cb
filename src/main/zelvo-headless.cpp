#include "shell/headless/driver.hpp"
#include "startup/program.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// `--database-busy-ms MS`: how long the database waits for another program's
// lock on each try (tests shorten it); the desktop's own wait otherwise.
zelvo::SetupOptions setup_options(int argc, char** argv)
{
    zelvo::SetupOptions options;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) != "--database-busy-ms")
            continue;
        std::string_view value(argv[i + 1]);
        int ms = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
        if (error == std::errc() && end == value.data() + value.size() && ms >= 0)
            options.database.busy_timeout = std::chrono::milliseconds(ms);
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    auto options = setup_options(argc, argv);
    int code = zelvo::shell::run_headless_driver(argc, argv,
        { .configure = [options](zelvo::shell::AppBuilder& builder) { zelvo::configure_program(builder, options); },
            .data_dir = zelvo::program_data_dir });
    // Not fflush(nullptr): it would wait for standard input, which the driver's reader holds.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
