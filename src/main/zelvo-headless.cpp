#include "os/library_log.hpp"
#include "shell/headless/driver.hpp"
#include "startup/program.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// `--database-busy-ms MS`: how long the database waits for another program's
// lock on each try (tests shorten it); the desktop's own wait otherwise.
zelvo::SetupOptions setup_options(int argc, char** argv)
{
    zelvo::SetupOptions options;
    auto ms = zelvo::shell::integer_option(argc, argv, "--database-busy-ms");
    if (ms && *ms >= 0 && *ms <= std::numeric_limits<int>::max())
        options.database.busy_timeout = std::chrono::milliseconds(*ms);
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    zelvo::route_library_logs();
    auto options = setup_options(argc, argv);
    int code = zelvo::shell::run_headless_driver(argc, argv,
        { .configure
            = [options](zelvo::shell::AppBuilder& builder) { zelvo::configure_program(builder, options); },
            .data_dir = zelvo::program_data_dir });
    // Not fflush(nullptr): it would wait for standard input, which the driver's reader holds.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
