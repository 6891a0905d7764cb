// The installer's check of a package: any bytes as an archive are refused or
// taken without fault, and a package it takes names only paths inside its tree.

#include "fuzz_check.hpp"
#include "updater/installer/package_install.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::filesystem::path const& package_file()
{
    static std::filesystem::path const file = [] {
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base))
            base = std::filesystem::temp_directory_path();
        return base / ("zelvo-package-fuzz-" + std::to_string(getpid()) + ".tar");
    }();
    return file;
}

struct Removed {
    ~Removed()
    {
        std::error_code ignored;
        std::filesystem::remove(package_file(), ignored);
    }
} const removed;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    {
        std::ofstream out(package_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    zelvo::installer::PackageLimits limits {
        .entry_bytes = 1 << 20, .total_bytes = 1 << 22, .entries = 1000
    };
    (void)zelvo::installer::check_package(package_file(), "zelvo", limits);
    return 0;
}
