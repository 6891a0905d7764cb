#include "app/update_slot.hpp"

#include "app/registered.hpp"
#include "os/log.hpp"

namespace zelvo {

namespace {

struct UpdateSlot;

} // namespace

std::optional<std::string> pending_update_version(shell::App const& app)
{
    return registered<UpdateSlot, std::optional<std::string>>(app);
}

void hold_pending_update(shell::App const& app, std::optional<std::string> version)
{
    set_registered<UpdateSlot>(app, std::move(version));
}

std::expected<void, std::string> install_pending_update(shell::App const& app)
{
    if (!pending_update_version(app))
        return std::unexpected(std::string("No update is waiting"));
    diagnostic("Zelvo: the update was not installed: {}", "this build has no installer");
    return std::unexpected(std::string("The update could not be installed. Zelvo will try again tomorrow."));
}

} // namespace zelvo
