#pragma once

// What the calls of the sources and the AI reader hold instead of the
// application: it answers them while the application lives, and nothing once
// it is torn down. The source features build their own calls from these.

#include "app/shared.hpp"
#include "shell/app.hpp"
#include "store/store.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// The application as the callbacks see it: there until it is torn down. A
// call holds the anchor for its length; only the teardown takes it alone,
// waiting for the calls in progress as it would join their threads. It is no
// lock of the state, so it is held across the `Shared` lock.
class AppAnchor {
public:
    explicit AppAnchor(shell::App app)
        : m_app(app)
    {
    }

    template<typename Result, typename Use> Result with_app(Result gone, Use&& use)
    {
        std::shared_lock lock(m_mutex);
        if (!m_app)
            return gone;
        return use(*m_app);
    }

    void release()
    {
        std::unique_lock lock(m_mutex);
        m_app.reset();
    }

private:
    std::shared_mutex m_mutex;
    std::optional<shell::App> m_app;
};

// The application's one anchor, made on first use.
std::shared_ptr<AppAnchor> anchor_of(shell::App const& app);

// Runs `work` on the locked shared state while the application lives.
template<typename Result, typename Work>
Result locked(std::shared_ptr<AppAnchor> const& anchor, Result gone, Work&& work)
{
    return anchor->with_app(std::move(gone), [&](shell::App const& app) -> Result {
        auto shared = shared_state(app).lock();
        return work(app, *shared);
    });
}

// The source ids of the open tasks of a source that pass `keep`, in working-set order.
template<typename Keep>
std::vector<std::string> open_source_ids(Store const& store, std::string_view source, Keep keep)
{
    std::vector<std::string> ids;
    for (auto const& task : store.tasks) {
        if (!task.done && !task.deleted_at && task.source == source && task.source_id
            && keep(*task.source_id))
            ids.push_back(*task.source_id);
    }
    return ids;
}

// A reply thread's source id ("reply:...").
bool is_reply_id(std::string const& id);

} // namespace zelvo
