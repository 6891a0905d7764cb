#include "app/update_slot.hpp"

#include "os/lock_rules.hpp"
#include "os/log.hpp"

#include <memory>
#include <mutex>

namespace zelvo {

namespace {

struct UpdateSlot {
    SmallMutex mutex;
    std::optional<std::string> version;
};

UpdateSlot& slot(shell::App const& app)
{
    if (auto* registered = app.try_state<UpdateSlot>())
        return *registered;
    (void)app.manage(std::make_shared<UpdateSlot>()); // a racing first call keeps one of the two
    return app.state<UpdateSlot>();
}

} // namespace

std::optional<std::string> pending_update_version(shell::App const& app)
{
    auto& update = slot(app);
    std::lock_guard lock(update.mutex);
    return update.version;
}

void hold_pending_update(shell::App const& app, std::optional<std::string> version)
{
    auto& update = slot(app);
    std::lock_guard lock(update.mutex);
    update.version = std::move(version);
}

std::expected<void, std::string> install_pending_update(shell::App const& app)
{
    if (!pending_update_version(app))
        return std::unexpected(std::string("No update is waiting"));
    diagnostic("Zelvo: the update was not installed: {}", "this build has no installer");
    return std::unexpected(std::string("The update could not be installed. Zelvo will try again tomorrow."));
}

} // namespace zelvo
