#include "app/mail_opener.hpp"

#include <memory>
#include <mutex>

namespace zelvo {

namespace {

struct OpenerRegistry {
    std::mutex mutex;
    MailOpener opener;
};

OpenerRegistry& registry(shell::App const& app)
{
    if (auto* registered = app.try_state<OpenerRegistry>())
        return *registered;
    (void)app.manage(std::make_shared<OpenerRegistry>()); // a racing first call keeps one of the two
    return app.state<OpenerRegistry>();
}

} // namespace

void register_mail_opener(shell::App const& app, MailOpener opener)
{
    auto& openers = registry(app);
    std::lock_guard lock(openers.mutex);
    openers.opener = std::move(opener);
}

std::expected<nlohmann::json, std::string> run_mail_opener(
    shell::App const& app, std::vector<std::string> const& args)
{
    MailOpener opener;
    {
        auto& openers = registry(app);
        std::lock_guard lock(openers.mutex);
        opener = openers.opener;
    }
    if (!opener)
        return std::unexpected(std::string(mail_reader_missing_text));
    return opener(args);
}

} // namespace zelvo
