// The token vault's reading of its file. The opened bytes give entries only
// when they are one JSON object, and those entries write back to the same
// entries; a sealed file changed in any byte never opens.

#include "fuzz_check.hpp"
#include "hub/token_vault.hpp"
#include "os/aes_gcm_protector.hpp"

#include <cstdint>
#include <string_view>

namespace {

struct FixedKey final : zelvo::KeyStore {
    std::expected<std::optional<zelvo::VaultKey>, std::string> load() override
    {
        zelvo::VaultKey key {};
        key.fill(0x5a);
        return key;
    }
    std::expected<void, std::string> save(zelvo::VaultKey const&) override { return {}; }
};

zelvo::AesGcmProtector& protector()
{
    static zelvo::AesGcmProtector instance(std::make_shared<FixedKey>());
    return instance;
}

std::string const& sealed_tokens()
{
    static std::string const sealed
        = protector()
              .protect(R"({"jira":{"accessToken":"a"},"slack":{"accessToken":"b","expiresAt":1}})")
              .value();
    return sealed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    std::string_view const bytes(reinterpret_cast<char const*>(data) + 1, size - 1);

    if (data[0] & 1) {
        // The input as the file's opened bytes.
        auto entries = zelvo::read_vault_entries(bytes);
        if (entries) {
            nlohmann::json object = nlohmann::json::object();
            for (auto const& [key, value] : *entries)
                object[key] = value;
            auto again = zelvo::read_vault_entries(
                object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            FUZZ_CHECK(again && *again == *entries);
        }
        return 0;
    }
    // The input as a change laid over a good sealed file.
    std::string changed = sealed_tokens();
    bool any = bytes.size() > changed.size();
    for (std::size_t i = 0; i < bytes.size() && i < changed.size(); ++i) {
        changed[i] = static_cast<char>(changed[i] ^ bytes[i]);
        any = any || bytes[i] != 0;
    }
    if (bytes.size() > changed.size())
        changed.append(bytes.substr(changed.size()));
    auto opened = zelvo::vault_crypt(&protector(), changed, zelvo::CryptDirection::unprotect);
    FUZZ_CHECK(opened.has_value() == !any);
    return 0;
}
