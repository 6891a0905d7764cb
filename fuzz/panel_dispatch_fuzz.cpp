// The panel's dispatcher: any channel registered on it (or any other name) with
// any JSON argument, against a store seeded with tasks of every kind, rules,
// notices and filtered mail. Nothing crashes or throws, every answer is JSON
// that serialises or a sentence, every stored text stays valid UTF-8, and the
// store always saves afterwards.
//
// The input's first byte picks the channel in the registered channels' name
// order (past their count: the rest of the
// input up to a newline is the name); what follows is the argument as JSON,
// or as a JSON string when it does not parse.
//
// fuzz runs: 2000

#include "app/delayed_jobs.hpp"
#include "app/desktop_events.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "fuzz_check.hpp"
#include "hub/hub.hpp"
#include "panel/dispatcher.hpp"
#include "panel/install.hpp"
#include "shell/app.hpp"
#include "shell/headless/headless_backend.hpp"
#include "store/database.hpp"
#include "store/rules.hpp"
#include "store/store.hpp"
#include "text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace {

using zelvo::Task;

constexpr int64_t seeded_at = 1'700'000'000'000;

// The channels that wait for a whole sync cycle or a source's fetch are left
// to the hub's own tests.
bool too_slow(std::string_view channel)
{
    return channel == "sync:fetch" || channel == "deliverables:import";
}

Task seed_task(std::string id, std::string source, std::optional<std::string> source_id, std::string group)
{
    Task task;
    task.id = std::move(id);
    task.title = "Seed " + task.id;
    task.group = std::move(group);
    task.source = std::move(source);
    task.source_id = std::move(source_id);
    task.created_at = seeded_at;
    task.position = 1;
    return task;
}

std::vector<Task> seed_tasks()
{
    std::vector<Task> tasks {
        seed_task("open", "slack", "T1", "tasks"),
        seed_task("done", "mail", "<done@x>", "tasks"),
        seed_task("trash", "jira", "J-1", "weekly"),
        seed_task("hinted", "outlook", "reply:C1", "reply"),
        seed_task("suggestion", "mail", "<s@x>", "suggested"),
        seed_task("sub", "manual", std::nullopt, "tasks"),
        seed_task("link", "manual", std::nullopt, "tasks"),
    };
    tasks[1].done = true;
    tasks[1].done_at = seeded_at;
    tasks[2].deleted_at = seeded_at;
    tasks[3].hint = "maybe-done";
    tasks[3].open_ref
        = nlohmann::json { { "kind", "outlook" }, { "entryId", "00AF" }, { "messageId", nullptr } };
    tasks[5].parent_id = "open";
    tasks[6].url = "https://example.com/a";
    return tasks;
}

constexpr char const* seed_rows
    = "DELETE FROM tasks; DELETE FROM rules; DELETE FROM filtered; DELETE FROM notices; DELETE FROM outbox;"
      "INSERT INTO rules (id, kind, value, text, created_at) VALUES (1, 'priority', 'boss@acme.example', "
      "'Top priority: boss', 1);"
      "INSERT INTO filtered (source_id, subject, sender, reason, at) VALUES ('m1', 'Numbers', 'a@b.example', "
      "'rule', 1);"
      "INSERT INTO notices (id, kind, title, body, link, sent_at, expires_at, received_at) VALUES ('n1', "
      "'info', "
      "'News', 'Body', 'https://zelvo.example/a', 1, 9999999999999, 1);";

void environment_teardown();

struct Environment {
    std::shared_ptr<zelvo::shell::HeadlessBackend> backend {
        std::make_shared<zelvo::shell::HeadlessBackend>()
    };
    std::unique_ptr<zelvo::shell::Application> application;

    Environment()
    {
        zelvo::shell::AppBuilder builder;
        builder.services(backend->services());
        builder.on_page_call(zelvo::route_page_call);
        builder.on_menu_event(zelvo::on_menu_event);
        builder.on_shortcut(zelvo::on_global_shortcut);
        builder.on_second_start(zelvo::on_second_instance);
        auto built = builder.build(backend);
        if (!built)
            zelvo::fuzz::property_failed("a headless application builds", __FILE__, __LINE__);
        application = std::move(*built);
        zelvo::Shared shared;
        auto connection = zelvo::open_database(":memory:");
        if (!connection)
            zelvo::fuzz::property_failed("an in-memory database opens", __FILE__, __LINE__);
        shared.store.connection = std::move(*connection);
        FUZZ_CHECK(zelvo::load_store(shared.store, seeded_at).has_value());
        (void)shared.add_part(zelvo::Mood {});
        (void)app().manage(std::make_shared<zelvo::SharedCell>(std::move(shared)));
        (void)app().manage(std::make_shared<zelvo::Hub>());
        zelvo::install_service_threads(app());
        zelvo::install_page_channels(app());
        zelvo::install_desktop_events(app());
        zelvo::install_delayed_jobs(app());
        FUZZ_CHECK(zelvo::install_panel(app(), {}).has_value());
        zelvo::release_service_threads(app());
    }
    zelvo::shell::App app() const { return application->handle(); }
};

Environment& environment()
{
    static auto* made = [] {
        auto* environment = new Environment(); // lives as long as the process
        // Jobs the channels queued (a flush, a sync round, a refresh) end before the
        // process's own objects go; the application's teardown waits for them.
        std::atexit([] { environment_teardown(); });
        return environment;
    }();
    return *made;
}

void environment_teardown()
{
    environment().application.reset();
}

void seed(zelvo::Store& store)
{
    FUZZ_CHECK(store.connection.exec(seed_rows).has_value());
    store.tasks = seed_tasks();
    zelvo::save_state(store);
    FUZZ_CHECK(store.last_save_ok);
}

bool valid(std::optional<std::string> const& text)
{
    return !text || zelvo::is_valid_utf8(*text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto rest = zelvo::fuzz::as_text(data + 1, size - 1);
    auto& env = environment();
    static auto const channels = zelvo::registered_channels(env.app(), zelvo::panel_command);
    std::string channel;
    if (data[0] < channels.size()) {
        channel = channels[data[0]].name;
    } else {
        auto const end = rest.find('\n');
        channel = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (too_slow(channel))
        return 0;
    auto arg = nlohmann::json::parse(rest, nullptr, false);
    if (arg.is_discarded())
        arg = zelvo::is_valid_utf8(rest) ? nlohmann::json(std::string(rest)) : nlohmann::json();

    {
        auto shared = zelvo::shared_state(env.app()).lock();
        seed(shared->store);
    }
    auto const answer = zelvo::dispatch_panel_command(env.app(), channel, arg);
    if (answer)
        (void)answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    else
        FUZZ_CHECK(zelvo::is_valid_utf8(answer.error()));

    auto shared = zelvo::shared_state(env.app()).lock();
    auto& store = shared->store;
    for (auto const& task : store.tasks) {
        FUZZ_CHECK(zelvo::is_valid_utf8(task.title) && valid(task.notes) && valid(task.source_id));
        (void)zelvo::task_to_json(task).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
    for (auto const& rule : zelvo::list_rules(store.connection))
        (void)rule.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    zelvo::save_state(store);
    FUZZ_CHECK(store.last_save_ok);
    return 0;
}
