// A cycle killed between two sources' answers loses nothing the first
// answer's ingest saved.

#include "app/app_fixture.hpp"
#include "app/mood.hpp"
#include "hub/hub_support.hpp"
#include "hub/install.hpp"
#include "hub/sync_cycle.hpp"
#include "store/database.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

namespace zelvo::testing {
namespace {

// The second source's fetch, in the child: waits until the first source's
// ingest has saved its last change (the unseen count), then the process dies
// as a power cut would leave it.
class KillingConnector final : public Connector {
public:
    explicit KillingConnector(std::filesystem::path database)
        : m_database(std::move(database))
    {
    }
    std::string id() const override { return "jira"; }
    std::string label() const override { return "Jira"; }
    ConnectorStatus status() const override { return {}; }
    std::expected<FetchOutcome, SourceError> fetch() override
    {
        // A reader of its own, which never waits for the program's writes.
        auto watcher = Database::open(m_database.string(), OpenMode::ReadOnly);
        for (int i = 0; watcher && i < 10'000; ++i) {
            auto statement = watcher->prepare("SELECT value FROM meta WHERE key = 'unseen'");
            auto row = statement ? statement->step() : SqlResult<bool>(false);
            if (row && *row && statement->column_text(0) == "2")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::raise(SIGKILL);
        return FetchOutcome {};
    }

private:
    std::filesystem::path m_database;
};

void cycle_killed_after_first_answer(std::filesystem::path const& database)
{
    AppFixture fixture;
    auto app = fixture.app();
    {
        auto shared = shared_state(app).lock();
        shared->store = fresh_store(database);
        shared->store.settings.sources = { { "outlook", true }, { "jira", true } };
        (void)shared->add_part(Mood {});
    }
    register_hub(app, std::make_shared<Hub>());
    auto outlook = std::make_shared<FakeConnector>("outlook", "Outlook");
    FetchOutcome outcome;
    for (auto const* id : { "<a@x>", "<b@x>" }) {
        SourceItem item;
        item.source = "outlook";
        item.source_id = id;
        item.title = std::string("Mail ") + id;
        outcome.items.push_back(item);
    }
    outlook->answer(outcome);
    add_connector(app, outlook);
    add_connector(app, std::make_shared<KillingConnector>(database));
    run_sync_cycle(app);
}

TEST(SyncCrash, AKillBetweenTwoAnswersKeepsWhatTheFirstSaved)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start: it finds the parent's file by name.
    constexpr char const* shared_file = "ZELVO_KILLED_CYCLE_DATABASE";
    TempFolder folder;
    char const* inherited = std::getenv(shared_file);
    std::filesystem::path const database = inherited ? inherited : folder / "zelvo.db";
    ::setenv(shared_file, database.c_str(), 1);
    EXPECT_EXIT(cycle_killed_after_first_answer(database), ::testing::KilledBySignal(SIGKILL), "");
    ::unsetenv(shared_file);

    auto reopened = fresh_store(database);
    std::set<std::pair<std::string, std::string>> found;
    for (auto const& task : reopened.tasks)
        found.emplace(task.source_id.value_or(""), task.title);
    EXPECT_EQ(found,
        (std::set<std::pair<std::string, std::string>> {
            { "<a@x>", "Mail <a@x>" }, { "<b@x>", "Mail <b@x>" } }));
    EXPECT_EQ(reopened.unseen, 2) << "the count saved with them";
}

} // namespace
} // namespace zelvo::testing
