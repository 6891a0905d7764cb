// The ingest of fetched items: any list of items, read from JSON as the
// sources' items are, against a store seeded with tasks of every kind (open,
// done, in the trash, a reply thread, a suggestion, a sub-item), a tombstone
// and a priority rule. Nothing crashes or throws, every stored text stays
// valid UTF-8, sub-items stay one level deep under a task of their list, and
// the store always saves.
//
// The input is a JSON array of item objects (anything else is no items).

#include "app/mood.hpp"
#include "app/shared.hpp"
#include "fuzz_check.hpp"
#include "hub/ingest.hpp"
#include "hub/item_json.hpp"
#include "shell/app.hpp"
#include "shell/headless/headless_backend.hpp"
#include "store/database.hpp"
#include "store/rules.hpp"
#include "text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using zelvo::Task;

Task seed_task(std::string id, std::string source, std::optional<std::string> source_id, std::string group)
{
    Task task;
    task.id = std::move(id);
    task.title = "Seed " + task.id;
    task.group = std::move(group);
    task.source = std::move(source);
    task.source_id = std::move(source_id);
    task.created_at = 1'700'000'000'000;
    task.position = 1;
    return task;
}

std::vector<Task> seed_tasks()
{
    std::vector<Task> tasks {
        seed_task("open", "slack", "T1", "tasks"),
        seed_task("done", "mail", "<done@x>", "tasks"),
        seed_task("trash", "jira", "J-1", "weekly"),
        seed_task("thread", "outlook", "reply:C1", "reply"),
        seed_task("suggestion", "mail", "<s@x>", "suggested"),
        seed_task("sub", "manual", std::nullopt, "tasks"),
        seed_task("renamed", "slack", "T2", "tasks"),
    };
    tasks[1].done = true;
    tasks[1].done_at = 1'700'000'000'000;
    tasks[2].deleted_at = 1'700'000'000'000;
    tasks[3].done = true;
    tasks[3].done_at = 1'700'000'000'000;
    tasks[5].parent_id = "open";
    tasks[6].renamed = true;
    return tasks;
}

struct Environment {
    std::shared_ptr<zelvo::shell::HeadlessBackend> backend {
        std::make_shared<zelvo::shell::HeadlessBackend>()
    };
    std::unique_ptr<zelvo::shell::Application> application;

    Environment()
    {
        zelvo::shell::AppBuilder builder;
        builder.services(backend->services());
        auto built = builder.build(backend);
        if (!built)
            zelvo::fuzz::property_failed("a headless application builds", __FILE__, __LINE__);
        application = std::move(*built);
        zelvo::Shared shared;
        auto connection = zelvo::open_database(":memory:");
        if (!connection)
            zelvo::fuzz::property_failed("an in-memory database opens", __FILE__, __LINE__);
        shared.store.connection = std::move(*connection);
        FUZZ_CHECK(zelvo::load_store(shared.store, 1'700'000'000'000).has_value());
        FUZZ_CHECK(shared.store.connection
                       .exec("INSERT INTO tombstones (source, source_id, at) VALUES ('slack', 'gone', 1)")
                       .has_value());
        FUZZ_CHECK(
            zelvo::add_rule(shared.store.connection, "priority", "@example.com", "Example").has_value());
        (void)shared.add_part(zelvo::Mood {});
        (void)app().manage(std::make_shared<zelvo::SharedCell>(std::move(shared)));
    }
    zelvo::shell::App app() const { return application->handle(); }
};

Environment& environment()
{
    static auto* made = new Environment(); // lives as long as the process
    return *made;
}

bool valid(std::string const& text)
{
    return zelvo::is_valid_utf8(text);
}
bool valid(std::optional<std::string> const& text)
{
    return !text || zelvo::is_valid_utf8(*text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto const input = nlohmann::json::parse(zelvo::fuzz::as_text(data, size), nullptr, false);
    if (input.is_discarded())
        return 0;
    auto items = zelvo::source_items_from_json(input);

    auto& env = environment();
    auto shared = zelvo::shared_state(env.app()).lock();
    auto& store = shared->store;
    FUZZ_CHECK(store.connection.exec("DELETE FROM tasks").has_value());
    store.tasks = seed_tasks();
    zelvo::save_state(store);
    FUZZ_CHECK(store.last_save_ok);

    zelvo::ingest_fetched_items(env.app(), *shared, std::move(items));

    for (auto const& task : store.tasks) {
        FUZZ_CHECK(valid(task.title) && valid(task.source) && valid(task.source_id) && valid(task.url)
            && valid(task.reason) && valid(task.sender) && valid(task.source_text)
            && valid(task.source_title));
        (void)zelvo::task_to_json(task).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        if (!task.parent_id)
            continue;
        auto parent = zelvo::task_index(store.tasks, *task.parent_id);
        FUZZ_CHECK(parent.has_value());
        FUZZ_CHECK(!store.tasks[*parent].parent_id && store.tasks[*parent].group == task.group);
    }
    zelvo::save_state(store);
    FUZZ_CHECK(store.last_save_ok);
    return 0;
}
