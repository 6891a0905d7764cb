#pragma once

// Where the user's mail store is: the installation's mailStore setting, else
// ~/Maildir when it is a Maildir.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvo::mailread {

// The store's folder, or a sentence for the log saying why there is none. A
// configured path is absolute, or begins with "~/" for the home folder; it
// is the only place looked at when it is given.
[[nodiscard]] std::expected<std::filesystem::path, std::string> find_mail_store(
    std::string_view configured, std::expected<std::filesystem::path, std::string> const& home);

} // namespace zelvo::mailread
