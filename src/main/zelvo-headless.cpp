#include "os/library_log.hpp"
#include "shell/headless/driver.hpp"
#include "startup/program.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    zelvo::route_library_logs();
    int code = zelvo::shell::run_headless_driver(
        argc, argv, { .configure = zelvo::configure_program, .data_dir = zelvo::program_data_dir });
    // Not fflush(nullptr): it would wait for standard input, which the driver's reader holds.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
