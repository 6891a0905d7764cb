#include "hub/token_vault.hpp"

#include "os/log.hpp"
#include "os/unique_fd.hpp"

#include <cerrno>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <unistd.h>

namespace zelvo {

namespace {

// The system's short description, as a phrase inside a sentence.
std::string describe(int error)
{
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

struct ReadFailure {
    int error;
};

std::expected<std::string, ReadFailure> read_whole(std::filesystem::path const& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(ReadFailure { errno });
    std::string bytes;
    char chunk[8192];
    for (;;) {
        ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(ReadFailure { errno });
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

} // namespace

std::shared_ptr<TokenVault> load_vault(
    std::filesystem::path const& data_folder, std::shared_ptr<DataProtector> protector)
{
    auto vault = std::make_shared<TokenVault>();
    vault->path = data_folder / vault_file_name;
    vault->protector = std::move(protector);

    auto sealed = read_whole(vault->path);
    if (!sealed) {
        if (sealed.error().error != ENOENT)
            diagnostic("Zelvo: cannot read the token vault: {}", describe(sealed.error().error));
        return vault;
    }
    std::expected<std::string, std::string> plain = std::unexpected(std::string(kProtectionUnavailable));
    if (vault->protector)
        plain = vault->protector->unprotect(*sealed);
    auto object = plain ? nlohmann::json::parse(*plain, nullptr, false) : nlohmann::json();
    if (!object.is_object()) {
        diagnostic("Zelvo: token vault unreadable; sources will ask to sign in again");
        return vault;
    }
    for (auto& [key, value] : object.items())
        vault->entries.emplace(key, std::move(value));
    return vault;
}

} // namespace zelvo
