#pragma once

// Opening one mail file in the desktop's mail program.

#include <expected>
#include <filesystem>
#include <string>

namespace zelvo::mailread {

// Starts the desktop's default program for mail messages (message/rfc822) on
// the file, as its desktop entry says, without a shell. The program gets none
// of this process's standard streams, so whoever reads our output is not kept
// waiting while it runs. The error is a sentence for the log.
[[nodiscard]] std::expected<void, std::string> open_in_mail_handler(std::filesystem::path const& file);

} // namespace zelvo::mailread
