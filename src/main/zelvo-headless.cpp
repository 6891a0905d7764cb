#include "shell/headless/driver.hpp"
#include "startup/program.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    int code = zelvo::shell::run_headless_driver(
        argc, argv, { .configure = zelvo::configure_program, .data_dir = zelvo::program_data_dir });
    std::fflush(nullptr);
    std::_Exit(code);
}
