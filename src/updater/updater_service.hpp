#pragma once

// The updater service under the self-updater: it reads the manifest at the
// update endpoint, downloads the package it names, checks the package's
// minisign signature and hands it to the installer helper program, which
// replaces the install tree once this program has ended.

#include "hub/http_transport.hpp"
#include "text/semantic_version.hpp"
#include "updater/installer/staging.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// A package is kept in memory until it is installed: a larger one is refused.
constexpr std::size_t update_package_limit = 256 * 1024 * 1024;

// Where the running program is installed, for an install that updates itself.
struct InstallPlace {
    std::filesystem::path folder; // the install tree the package replaces
    std::filesystem::path program; // the running program's file name in it
    std::filesystem::path installer; // the helper program
};

// The install the running program belongs to, when it may update itself: not
// a packaged install, a tree of its own (its companion files beside the
// program, not under a prefix's share folder) that the user can write, in a
// folder the user can write too. None otherwise.
std::optional<InstallPlace> self_updating_install();

// The same test for a given program file and resource folder.
std::optional<InstallPlace> self_updating_install(
    std::filesystem::path const& program_file, std::filesystem::path const& resource_folder);

struct UpdateSettings {
    std::string endpoint; // the manifest's https URL
    std::string public_key; // Base64 of a minisign public-key file
    std::string install_mode; // "passive"
    InstallPlace place;
};

// An offered update: what is needed to download, verify and install it.
struct UpdateHandle {
    UpdateOffer offer;
    MinisignSignature signature;
};

// Starts the installer helper for a package written to `package`; answers
// once it has started. Tests put their own in its place.
using InstallerStart = std::function<std::expected<void, std::string>(
    InstallPlace const& place, std::filesystem::path const& package)>;

struct Updater {
    UpdateSettings settings;
    MinisignPublicKey key;
    HttpSend http;
    SemanticVersion running;
    // Whether `offered` is an update for `running`.
    std::function<bool(SemanticVersion const& running, SemanticVersion const& offered)> differs;
    // Runs before the program ends for an installation.
    std::function<void()> before_exit;
    // Ends the program with this exit code once the installer runs.
    std::function<void(int)> exit_program;
    InstallerStart start_installer;
};

// Builds the updater; the error is the public key's or the endpoint's fault.
[[nodiscard]] std::expected<Updater, std::string> build_updater(UpdateSettings settings, HttpSend http,
    SemanticVersion running, std::function<bool(SemanticVersion const&, SemanticVersion const&)> differs,
    std::function<void()> before_exit, std::function<void(int)> exit_program, InstallerStart start_installer);

// The manifest for this platform: no update, an update, or an error text.
[[nodiscard]] std::expected<std::optional<UpdateHandle>, std::string> check_update(Updater const& updater);

// The package, whole; "Download request failed with status: {}" outside 2xx.
[[nodiscard]] std::expected<std::string, std::string> download_update(
    Updater const& updater, UpdateHandle const& update);

[[nodiscard]] std::expected<void, std::string> verify_update(
    Updater const& updater, UpdateHandle const& update, std::string_view bytes);

// Writes the package beside the install tree, runs the before-exit hook,
// starts the installer and ends the program with code 0.
[[nodiscard]] std::expected<void, std::string> install_update(
    Updater const& updater, UpdateHandle const& update, std::string_view bytes);

// The installer helper as the program starts it: in a session of its own,
// with the program's environment and standard streams, and a pipe on
// descriptor 3 whose other end this process holds until it ends.
[[nodiscard]] std::expected<void, std::string> start_installer_helper(
    InstallPlace const& place, std::filesystem::path const& package);

} // namespace zelvo
