/*
 * Fetches the updater's calls from one slot at each request and turns a missing call into the
 * answer for no waiting update: no version, an error text or false.
 */
#include "app/update_slot.hpp"

#include "app/registered.hpp"

namespace zelvo {

namespace {

struct UpdateSeam;

UpdateCalls calls(shell::App const& app)
{
    return registered<UpdateSeam, UpdateCalls>(app);
}

} // namespace

void register_update_calls(shell::App const& app, UpdateCalls calls)
{
    set_registered<UpdateSeam>(app, std::move(calls));
}

std::optional<std::string> pending_update_version(shell::App const& app)
{
    auto const found = calls(app);
    return found.version ? found.version(app) : std::nullopt;
}

std::expected<void, std::string> install_pending_update(shell::App const& app)
{
    auto const found = calls(app);
    if (!found.install)
        return std::unexpected(std::string("No update is waiting"));
    return found.install(app);
}

bool announce_update_once(shell::App const& app)
{
    auto const found = calls(app);
    // The left side is tested first because invoking an empty std::function throws.
    return found.announce_once && found.announce_once(app);
}

} // namespace zelvo
