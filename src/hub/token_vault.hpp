#pragma once

// The sign-in store of the sources that sign in: one JSON entry per key
// ("slack", "jira", "jira-client"), kept sealed in "zelvo-secrets.bin" in the
// data folder and rewritten whole after every change.

#include "os/data_protector.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace zelvo {

struct TokenVault {
    std::filesystem::path path;
    std::shared_ptr<DataProtector> protector;
    std::mutex mutex; // guards the two below and the rewrite of the file
    std::map<std::string, nlohmann::json> entries;
    bool no_write { false };
};

inline constexpr char const* vault_file_name = "zelvo-secrets.bin";

// The vault of the data folder; never fails. A missing file starts empty
// without a word; one that cannot be read or opened starts empty with one
// "Zelvo: " line and stays as it is until the next change rewrites it.
std::shared_ptr<TokenVault> load_vault(
    std::filesystem::path const& data_folder, std::shared_ptr<DataProtector> protector);

} // namespace zelvo
