// The updater's installer helper. The program starts it with the install
// tree, the verified package and its own file name, and ends; this helper
// waits for that end, replaces the tree and starts the new program. When the
// installation fails the old tree stays and its program is started again.

#include "updater/installer/package_install.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

std::optional<std::string_view> option(int argc, char** argv, std::string_view name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i])
            return std::string_view(argv[i + 1]);
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    auto install = option(argc, argv, "--install");
    auto package = option(argc, argv, "--package");
    auto program = option(argc, argv, "--program");
    auto wait_fd = option(argc, argv, "--wait-fd");
    int fd = -1;
    if (wait_fd)
        (void)std::from_chars(wait_fd->data(), wait_fd->data() + wait_fd->size(), fd);
    if (!install || !package || !program || install->empty() || install->front() != '/' || program->empty()
        || program->find('/') != std::string_view::npos) {
        std::fprintf(
            stderr, "Usage: zelvo-update --install FOLDER --package FILE --program NAME [--wait-fd FD]\n");
        return 2;
    }
    zelvo::installer::InstallJob job { .install = std::filesystem::path(*install),
        .package = std::filesystem::path(*package),
        .program = std::filesystem::path(*program),
        .wait_fd = fd };
    auto installed = zelvo::installer::install_package(job);
    if (installed)
        return 0;
    std::fprintf(stderr, "Zelvo: the update was not installed: %s\n", installed.error().c_str());
    // The user is not left without the program: the old one comes back.
    if (auto restarted = zelvo::installer::start_program(job.install, job.program); !restarted)
        std::fprintf(stderr, "Zelvo: %s\n", restarted.error().c_str());
    return 1;
}
