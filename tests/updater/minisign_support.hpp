#pragma once

// Keys and signatures made by Debian's minisign program, as an update host's
// keeper makes them, and tar packages made with Python's tarfile.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::testing {

struct MinisignKeys {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    // The installation setting: the public-key file in Base64.
    std::string public_base64;
};

// A new key pair without a password in `folder`, under `name`.
MinisignKeys make_minisign_keys(std::filesystem::path const& folder, std::string const& name);

// The text of the signature file minisign writes for `file`; `legacy` asks for
// a signature over the file itself rather than its digest.
std::string minisign_sign(MinisignKeys const& keys, std::filesystem::path const& file, bool legacy = false,
    std::string const& trusted_comment = "zelvo update");

// minisign's own verdict on a file and signature text.
bool minisign_accepts(
    MinisignKeys const& keys, std::filesystem::path const& file, std::string const& signature);

// One entry of a test package: a file with content, a folder, a link with a
// target, a hard link to another entry, or a device.
struct PackageEntry {
    std::string kind; // "file", "folder", "link", "hardlink", "fifo", "huge"
    std::string name;
    std::string data; // the content, or the link's target
    int mode { 0644 };
};

// A tar archive with exactly these entries (names as given, not cleaned).
std::string make_package(std::vector<PackageEntry> const& entries);

std::string read_bytes(std::filesystem::path const& file);
std::string base64(std::string const& bytes);
void write_bytes(std::filesystem::path const& file, std::string const& bytes);

} // namespace zelvo::testing
