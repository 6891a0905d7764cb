/*
 * Keeps sign-in entries in memory and mirrors them, sealed, to one file. Loading reads the file,
 * opens it through the protector and parses one JSON object; each later change edits the map and
 * then writes all of it out again. The functions that read or change an entry take the vault's
 * mutex themselves, while write_vault expects it to be held already, so that an edit and its
 * rewrite form one step. A rewrite seals the entries before it touches the disk, then goes through
 * a side file that is renamed into place.
 */
#include "hub/token_vault.hpp"

#include "os/log.hpp"
#include "os/private_files.hpp"
#include "os/read_file.hpp"
#include "os/system_text.hpp"
#include "os/unique_fd.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <system_error>
#include <unistd.h>

namespace zelvo {

namespace {

// The system's short description, as a phrase inside a sentence.
std::string describe(int error)
{
    // Only a leading ASCII capital is lowered: "Permission denied" becomes "permission denied",
    // ready to follow a colon.
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Tokens must not linger in freed memory.
struct Wiped {
    std::string bytes;
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to be freed.
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::expected<void, std::string> write_all(int fd, std::string_view bytes)
{
    // One write may take only part of the bytes: if 60 of 100 go out, the view shrinks to the last
    // 40 and the loop goes on. An interrupted call wrote nothing and is repeated.
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return std::unexpected(system_text(errno));
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

// The errno value a test injects before the step, 0 when none.
int injected(TokenVault const& vault, VaultWriteStep step)
{
    return vault.before_step ? vault.before_step(step) : 0;
}

} // namespace

std::expected<std::string, std::string> vault_crypt(
    DataProtector* protector, std::string_view bytes, CryptDirection direction)
{
    // Without a protector both directions fail, so nothing is ever stored or read unsealed.
    if (!protector)
        return std::unexpected(std::string(kProtectionUnavailable));
    return direction == CryptDirection::protect ? protector->protect(bytes) : protector->unprotect(bytes);
}

std::optional<VaultEntries> read_vault_entries(std::string_view plain)
{
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so ends in none like an array or a number does.
    auto object = nlohmann::json::parse(plain, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    VaultEntries entries;
    for (auto& [key, value] : object.items())
        entries.emplace(key, std::move(value));
    return entries;
}

std::shared_ptr<TokenVault> load_vault(
    std::filesystem::path const& data_folder, std::shared_ptr<DataProtector> protector)
{
    auto vault = std::make_shared<TokenVault>();
    // Path and protector are set before anything can fail, because the early returns below hand
    // out an empty vault that must still be able to write itself later.
    vault->path = data_folder / vault_file_name;
    vault->protector = std::move(protector);

    auto sealed = read_file(vault->path);
    if (!sealed) {
        if (sealed.error() != std::errc::no_such_file_or_directory)
            diagnostic("Zelvo: cannot read the token vault: {}", describe(sealed.error().value()));
        return vault;
    }
    auto plain = vault_crypt(vault->protector.get(), *sealed, CryptDirection::unprotect);
    std::optional<VaultEntries> entries;
    if (plain) {
        // The opened bytes live only in this block, and their buffer is wiped as soon as the
        // entries are parsed.
        Wiped opened { std::move(*plain) };
        entries = read_vault_entries(opened.bytes);
    }
    // Both a protector that could not open the bytes and opened bytes that are no JSON object end
    // here.
    if (!entries) {
        diagnostic("Zelvo: token vault unreadable; sources will ask to sign in again");
        return vault;
    }
    vault->entries = std::move(*entries);
    return vault;
}

std::optional<nlohmann::json> vault_entry(TokenVault& vault, std::string const& key)
{
    std::lock_guard lock(vault.mutex);
    auto found = vault.entries.find(key);
    if (found == vault.entries.end() || found->second.is_null())
        return std::nullopt;
    // The value is copied while the lock is held, so the caller can use it after other threads
    // change the map.
    return found->second;
}

std::expected<void, std::string> set_vault_entry(
    TokenVault& vault, std::string const& key, std::optional<nlohmann::json> value)
{
    std::lock_guard lock(vault.mutex);
    // None erases the key, whereas a JSON null is stored as a value; vault_entry answers none for
    // both.
    if (value)
        vault.entries.insert_or_assign(key, std::move(*value));
    else
        vault.entries.erase(key);
    return write_vault(vault);
}

std::expected<void, std::string> merge_jira_vault_entry(TokenVault& vault, nlohmann::json const& value)
{
    std::lock_guard lock(vault.mutex);
    auto found = vault.entries.find("jira");
    // An absent or null entry starts as an empty object. An entry of another type, such as a text,
    // is left as it is, and the file is still rewritten.
    bool const usable = found == vault.entries.end() || found->second.is_object() || found->second.is_null();
    if (usable) {
        nlohmann::json entry = found != vault.entries.end() && found->second.is_object()
            ? found->second
            : nlohmann::json::object();
        if (value.is_object()) {
            // Members that the value does not name survive: {"a":1,"b":2} merged with {"b":3}
            // gives {"a":1,"b":3}.
            for (auto const& [member, member_value] : value.items())
                entry[member] = member_value;
        }
        vault.entries.insert_or_assign("jira", std::move(entry));
    }
    return write_vault(vault);
}

std::optional<std::string> access_token_of(nlohmann::json entry)
{
    if (!entry.is_object())
        return std::nullopt;
    auto found = entry.find("accessToken");
    if (found == entry.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::expected<void, std::string> write_vault(TokenVault& vault)
{
    if (vault.no_write)
        return {};
    nlohmann::json object = nlohmann::json::object();
    for (auto const& [key, value] : vault.entries)
        object[key] = value;
    // Texts from outside may hold broken UTF-8; they are written replaced rather than lost.
    Wiped plain { object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) };
    // Sealing comes before any file work, so a protector that fails leaves the disk untouched.
    auto sealed = vault_crypt(vault.protector.get(), plain.bytes, CryptDirection::protect);
    if (!sealed)
        return std::unexpected(sealed.error());

    auto fail = [](int error) { return std::unexpected(system_text(error)); };
    // The side file stands in the vault's own folder, hence on the same file system, which rename
    // needs to replace the old file in one step.
    std::filesystem::path side = vault.path;
    side += ".tmp";

    if (int error = injected(vault, VaultWriteStep::open_side_file))
        return fail(error);
    // A side file left by a failed rewrite goes first; then the side file is
    // made new, so that a link planted at its name is neither followed (its
    // target overwritten and made private) nor renamed over the vault.
    if (::unlink(side.c_str()) != 0 && errno != ENOENT)
        return fail(errno);
    auto file = create_new_private_file(side);
    if (!file)
        return std::unexpected(file.error());

    if (int error = injected(vault, VaultWriteStep::write))
        return fail(error);
    if (auto written = write_all(file->get(), *sealed); !written)
        return written;

    if (int error = injected(vault, VaultWriteStep::flush))
        return fail(error);
    // The bytes must be on the disk before the rename; otherwise a crash could leave the vault's
    // name on an incomplete file.
    if (::fsync(file->get()) != 0)
        return fail(errno);

    if (int error = injected(vault, VaultWriteStep::close))
        return fail(error);
    // The release gives up ownership first, so that the descriptor is not closed a second time.
    // EINTR counts as closed, since Linux has freed the descriptor by then.
    if (::close(file->release()) != 0 && errno != EINTR)
        return fail(errno);

    if (int error = injected(vault, VaultWriteStep::rename))
        return fail(error);
    if (::rename(side.c_str(), vault.path.c_str()) != 0)
        return fail(errno);

    // The rename itself reaches the disk only with its folder.
    if (int error = injected(vault, VaultWriteStep::flush_folder))
        return fail(error);
    UniqueFd folder(::open(vault.path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || ::fsync(folder.get()) != 0)
        return fail(errno);

    // By now the new file stands under the vault's name, so an error injected here reports a
    // failure after a completed rewrite.
    if (int error = injected(vault, VaultWriteStep::done))
        return fail(error);
    return {};
}

} // namespace zelvo
