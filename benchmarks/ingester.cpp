#include "ingester.hpp"

#include "app/mood.hpp"
#include "app/shared.hpp"
#include "bare_commit.hpp"
#include "hub/ingest.hpp"
#include "store/store.hpp"

#include <chrono>
#include <stdexcept>

namespace zelvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

Ingester::Ingester(std::vector<Task> tasks)
{
    shell::AppBuilder builder;
    builder.services(backend->services());
    auto built = builder.build(backend);
    if (!built)
        throw std::runtime_error(built.error());
    application = std::move(*built);
    Shared shared;
    shared.store.connection = open_file(folder / "zelvo.db");
    if (!load_store(shared.store, ingest_now))
        throw std::runtime_error("load failed");
    shared.store.tasks = std::move(tasks);
    save_state(shared.store);
    (void)shared.add_part(Mood {});
    (void)application->handle().manage(std::make_shared<SharedCell>(std::move(shared)));
}

double Ingester::ingest_seconds(std::vector<SourceItem> items)
{
    auto app = application->handle();
    auto shared = shared_state(app).lock();
    auto start = Clock::now();
    ingest_fetched_items(app, *shared, std::move(items));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Ingester::save_seconds()
{
    auto shared = shared_state(application->handle()).lock();
    shared->store.tasks[0].position += 1;
    auto start = Clock::now();
    save_state(shared->store);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t Ingester::open_tasks(std::string_view source)
{
    auto shared = shared_state(application->handle()).lock();
    std::size_t open = 0;
    for (auto const& task : shared->store.tasks)
        open += task.source == source && !task.done && !task.deleted_at;
    return open;
}

} // namespace zelvo::bench
