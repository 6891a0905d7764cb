#pragma once

// The sign-in store of the sources that sign in: one JSON entry per key
// ("slack", "jira", "jira-client"), kept sealed in "zelvo-secrets.bin" in the
// data folder and rewritten whole after every change, through a side file, so
// that the file always holds one whole state of the map.

#include "os/data_protector.hpp"
#include "os/lock_rules.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

using VaultEntries = std::map<std::string, nlohmann::json>;

// The steps of a rewrite that touch the disk, in order.
enum class VaultWriteStep { open_side_file, write, flush, close, rename, flush_folder, done };

struct TokenVault {
    std::filesystem::path path;
    std::shared_ptr<DataProtector> protector;
    SmallMutex mutex; // guards the entries and the rewrite of the file
    VaultEntries entries;
    bool no_write { false }; // changes stay in memory, the file is left as it is
    // Called before each step of a rewrite; a nonzero answer fails that step
    // with that errno value. Only tests set it, to break or stop a rewrite.
    std::function<int(VaultWriteStep)> before_step;
};

inline constexpr char const* vault_file_name = "zelvo-secrets.bin";

enum class CryptDirection { protect, unprotect };

// The bytes sealed or opened by the vault's protector; the one failure is the
// protector's "cannot store sign-ins" text.
[[nodiscard]] std::expected<std::string, std::string> vault_crypt(
    DataProtector* protector, std::string_view bytes, CryptDirection direction);

// The entries of a vault file's opened bytes: the members of one JSON object;
// none when the bytes are not one.
std::optional<VaultEntries> read_vault_entries(std::string_view plain);

// The vault of the data folder; never fails. A missing file starts empty
// without a word; one that cannot be read or opened starts empty with one
// "Zelvo: " line and stays as it is until the next change rewrites it.
std::shared_ptr<TokenVault> load_vault(
    std::filesystem::path const& data_folder, std::shared_ptr<DataProtector> protector);

// A copy of the entry; none when it is absent or null.
std::optional<nlohmann::json> vault_entry(TokenVault& vault, std::string const& key);

// Stores the value under the key (none removes the key), then rewrites the
// file. The change stays in memory even when the rewrite fails.
[[nodiscard]] std::expected<void, std::string> set_vault_entry(
    TokenVault& vault, std::string const& key, std::optional<nlohmann::json> value);

// Copies each member of the object into the entry "jira", then rewrites.
[[nodiscard]] std::expected<void, std::string> merge_jira_vault_entry(
    TokenVault& vault, nlohmann::json const& value);

// The entry's `accessToken` when it is a text.
std::optional<std::string> access_token_of(nlohmann::json entry);

// Rewrites the file from the entries: sealed, into a new side file (any old
// one, or whatever else stands at its name, removed first), flushed, renamed
// over the file, the folder flushed; nothing while the vault is in
// its no-write state. The caller holds vault.mutex. On
// failure the old file stays whole and the error is the system's text.
[[nodiscard]] std::expected<void, std::string> write_vault(TokenVault& vault);

} // namespace zelvo
