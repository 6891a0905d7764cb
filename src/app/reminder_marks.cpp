#include "app/reminder_marks.hpp"

#include <memory>
#include <mutex>

namespace zelvo {

namespace {

struct PoolRegistry {
    std::mutex mutex;
    ReminderPool pool;
};

PoolRegistry& registry(shell::App const& app)
{
    if (auto* registered = app.try_state<PoolRegistry>())
        return *registered;
    (void)app.manage(std::make_shared<PoolRegistry>()); // a racing first call keeps one of the two
    return app.state<PoolRegistry>();
}

} // namespace

void register_reminder_pool(shell::App const& app, ReminderPool pool)
{
    auto& pools = registry(app);
    std::lock_guard lock(pools.mutex);
    pools.pool = std::move(pool);
}

std::vector<std::string> reminder_pool(shell::App const& app, Store const& store, int64_t now, bool panel)
{
    ReminderPool pool;
    {
        auto& pools = registry(app);
        std::lock_guard lock(pools.mutex);
        pool = pools.pool;
    }
    if (!pool)
        return {};
    return pool(store, now, panel);
}

} // namespace zelvo
