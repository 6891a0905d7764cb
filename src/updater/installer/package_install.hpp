#pragma once

// What the installer helper does once the program has ended: check the
// package (a tar archive of the install tree), unpack it beside the install
// tree, swap the two by rename, start the new program and remove the old
// tree. Until the swap the old tree is untouched, and the swap is one rename,
// so a failure or a kill at any point leaves a whole install in place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace zelvo::installer {

struct PackageLimits {
    uint64_t entry_bytes { 512ull * 1024 * 1024 };
    uint64_t total_bytes { 2ull * 1024 * 1024 * 1024 };
    std::size_t entries { 100'000 };
};

// Reads every entry's header and refuses the package, before anything is
// written, for an absolute path, a "..", a link whose target leaves the tree
// (an absolute target, or one with ".." in it),
// a hard link or a device, an entry or a whole larger than the limits, a
// damaged or cut archive, or one without `program` as a file at its top.
[[nodiscard]] std::expected<void, std::string> check_package(std::filesystem::path const& package,
    std::filesystem::path const& program, PackageLimits const& limits = {});

// The points at which an installation may stop: each is reported as it is
// reached, after the work before it is done.
enum class InstallStep { waited, checked, unpacked_entry, unpacked, swapped, started, removed };

struct InstallJob {
    std::filesystem::path install; // the install tree, absolute
    std::filesystem::path package;
    std::filesystem::path program; // the program's file name in the tree
    int wait_fd { -1 }; // read until its end, which comes when the program ends; -1: no wait
    PackageLimits limits {};
    std::function<void(InstallStep)> on_step {};
};

// Waits, checks, unpacks, swaps, starts the program of the new tree in a
// session of its own, and removes the old tree. The error says which step
// failed; the old tree is then still the install.
[[nodiscard]] std::expected<void, std::string> install_package(InstallJob const& job);

// Starts `program` in the install tree in a session of its own, with this
// process's environment and standard streams.
[[nodiscard]] std::expected<void, std::string> start_program(
    std::filesystem::path const& install, std::filesystem::path const& program);

} // namespace zelvo::installer
