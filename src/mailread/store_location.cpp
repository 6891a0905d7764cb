/*
 * Picks the folder of the mail store and returns it only after is_maildir accepted it. An empty
 * setting leads to Maildir under the home folder; a given one is used alone, so a wrong setting
 * ends in an error. A failed home lookup counts only where the home folder is needed.
 */
#include "mailread/store_location.hpp"

#include "mailread/maildir.hpp"

#include <fmt/format.h>

namespace zelvo::mailread {

std::expected<std::filesystem::path, std::string> find_mail_store(
    std::string_view configured, std::expected<std::filesystem::path, std::string> const& home)
{
    if (configured.empty()) {
        if (!home)
            return std::unexpected(fmt::format("no mailStore setting and no home folder ({})", home.error()));
        auto const root = *home / "Maildir";
        if (!is_maildir(root))
            return std::unexpected(fmt::format("no mailStore setting and no Maildir at {}", root.string()));
        return root;
    }
    std::filesystem::path root;
    if (configured == "~" || configured.starts_with("~/")) {
        if (!home)
            return std::unexpected(
                fmt::format("mailStore {} needs a home folder ({})", configured, home.error()));
        // "~/Mail" appends "Mail" to the home folder; a lone "~" leaves nothing to append and
        // means the home folder itself.
        root = *home / configured.substr(configured == "~" ? 1 : 2);
    } else {
        root = std::filesystem::path(configured);
        if (!root.is_absolute())
            return std::unexpected(fmt::format("mailStore {} is not an absolute path", configured));
    }
    if (!is_maildir(root))
        return std::unexpected(fmt::format("no Maildir at {} (mailStore)", root.string()));
    return root;
}

} // namespace zelvo::mailread
