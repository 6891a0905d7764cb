/*
 * Passes the arguments to the callable stored under this file's private tag type; while none is
 * registered, the caller gets an error value and nothing runs.
 */
#include "app/mail_opener.hpp"

#include "app/registered.hpp"

namespace zelvo {

namespace {

struct MailOpenerSlot;

} // namespace

void register_mail_opener(shell::App const& app, MailOpener opener)
{
    set_registered<MailOpenerSlot>(app, std::move(opener));
}

std::expected<nlohmann::json, std::string> run_mail_opener(
    shell::App const& app, std::vector<std::string> const& args)
{
    auto opener = registered<MailOpenerSlot, MailOpener>(app);
    if (!opener)
        return std::unexpected(std::string(mail_reader_missing_text));
    return opener(args);
}

} // namespace zelvo
