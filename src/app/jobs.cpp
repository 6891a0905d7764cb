/*
 * Fits a job to the pool's argument-free call; the lambda is mutable because calling an AppJob is
 * not const.
 */
#include "app/jobs.hpp"

namespace zelvo {

void spawn_on_blocking_pool(shell::App const& app, AppJob job)
{
    app.spawn_blocking([app, job = std::move(job)]() mutable { job(app); });
}

} // namespace zelvo
