#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zelvo {

// The one failure of protection, whatever its cause: the token vault shows it as it stands.
inline constexpr std::string_view kProtectionUnavailable
    = "The desktop keyring is unavailable, so Zelvo cannot store sign-ins.";

// Seals bytes so that only this user on this machine can open them again, and detects any
// change to the sealed bytes. Both directions fail with kProtectionUnavailable.
class DataProtector {
public:
    virtual ~DataProtector() = default;
    virtual std::expected<std::string, std::string> protect(std::string_view plain) = 0;
    virtual std::expected<std::string, std::string> unprotect(std::string_view sealed) = 0;
};

} // namespace zelvo
