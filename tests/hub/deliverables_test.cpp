// The weekly Deliverables mail: the import on demand, and the review that
// takes ticked items into the Delivery list or dismisses the mail.

#include "app/page_channels.hpp"
#include "hub/deliverables_review.hpp"
#include "hub/hub_support.hpp"
#include "store/deliverables.hpp"
#include "store/editing.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// Builds the JSON a waiting review is stored as. Entry i of `subs` holds the sub-points of entry i
// of `items`; by default there are none, and the mail arrived at the tests' start time.
json preview_of(std::string id, std::vector<std::string> items, json subs = json::array(),
    int64_t received_at = hub_start_ms)
{
    return { { "id", std::move(id) }, { "subject", "Deliverables" }, { "from", "pm@example.com" },
        { "receivedAt", received_at }, { "items", std::move(items) }, { "subs", std::move(subs) } };
}

class DeliverablesTest : public HubTest {
protected:
    // Puts the store and the mood into the state of a mail waiting for review, without an import.
    // The records are cleared last, so the bird updates and panel emits a test counts come only
    // from what it does next.
    void open_review(json preview)
    {
        with_shared([&](Shared& shared) {
            shared.store.deliverables_preview = std::move(preview);
            shared.store.deliverables_pending = true;
            shared.part<Mood>().deliverables = true;
            shared.part<Mood>().all_done = false;
            save_state(shared.store);
        });
        clear_records();
    }

    void accept(json arg)
    {
        // Takes the raw JSON through read_review_answer first, so malformed input given to a test
        // meets the same parsing as accept_deliverables relies on.
        with_shared([&](Shared& shared) { accept_deliverables(app(), shared, read_review_answer(arg)); });
    }

    // The value comes back as a JSON copy, so it can be compared after the access to the shared
    // state has ended.
    json store_value(std::function<json(Store const&)> const& read)
    {
        return read_shared<json>([&](Shared& shared) { return read(shared.store); });
    }
    json preview()
    {
        return store_value([](Store const& s) { return s.deliverables_preview; });
    }

    // Filters by source alone and keeps the list's order. Trashed and done tasks are included, so
    // the sizes expected below count them too.
    std::vector<Task> delivery()
    {
        std::vector<Task> found;
        for (auto const& task : tasks()) {
            if (task.source == "deliverables")
                found.push_back(task);
        }
        return found;
    }
};

// `reads_mail` says whether exactly one fetch or none is expected; it has no effect in the case
// without a source.
struct ImportCase {
    char const* name;
    std::function<void(FakeConnector&)> source; // none: no "deliverables" source at all
    DeliverablesImport answer;
    bool reads_mail { true };
};

class ImportTest : public DeliverablesTest, public ::testing::WithParamInterface<ImportCase> { };

TEST_P(ImportTest, AnswersWithASentenceForTheToast)
{
    auto const& c = GetParam();
    std::shared_ptr<FakeConnector> source;
    // An empty function means that no source is added, which leaves `source` null and skips the
    // fetch count below.
    if (c.source) {
        source = add_source("deliverables", "Deliverables email");
        c.source(*source);
    }
    EXPECT_EQ(import_deliverables(app()), c.answer);
    if (source) {
        EXPECT_EQ(source->fetch_calls(), c.reads_mail ? 1 : 0);
    }
    // No case here brings a reading, so whatever the sentence says, no review may open and the
    // bird's flag must stay off.
    EXPECT_TRUE(store_value([](Store const& s) { return s.deliverables_preview; }).is_null());
    EXPECT_FALSE(mood().deliverables);
}

// An outcome with a note but no reading. A missing note and an empty one are separate inputs that
// must give the same sentence.
FetchOutcome noted(std::optional<std::string> note)
{
    FetchOutcome outcome;
    outcome.note = std::move(note);
    return outcome;
}

// The flag in an answer tells whether the read worked, not whether anything was found: only a
// missing reader and a failed read give false. A failure's text and an unfamiliar note are passed
// on word for word, while the note about a reviewed mail is replaced by a fixed sentence.
std::vector<ImportCase> const import_cases {
    { "no reader", {}, { false, "The Deliverables reader is not available" } },
    { "read fails", [](FakeConnector& s) { s.fail("Open the mail client to sync"); },
        { false, "Open the mail client to sync" } },
    { "already reviewed",
        [](FakeConnector& s) { s.answer(noted("Newest mail (May 5) was already reviewed")); },
        { true, "Already up to date" } },
    { "no mail", [](FakeConnector& s) { s.answer(noted(std::nullopt)); },
        { true, "No Deliverables email found" } },
    { "empty note", [](FakeConnector& s) { s.answer(noted("")); }, { true, "No Deliverables email found" } },
    { "other note", [](FakeConnector& s) { s.answer(noted("The table had no column for you")); },
        { true, "The table had no column for you" } },
};

// The case names contain spaces, which GoogleTest does not accept in a test name, so they go
// through case_name.
INSTANTIATE_TEST_SUITE_P(Import, ImportTest, ::testing::ValuesIn(import_cases),
    [](auto const& info) { return case_name(info.param.name); });

TEST_F(DeliverablesTest, AWaitingReviewAnswersWithoutReadingMail)
{
    auto source = add_source("deliverables", "Deliverables email");
    open_review(preview_of("mail-1", { "Report" }));
    EXPECT_EQ(import_deliverables(app()),
        (DeliverablesImport { true, "New deliverables are waiting for you in Delivery" }));
    // The source is there and could be read, so zero calls shows that the open review alone
    // decided the answer.
    EXPECT_EQ(source->fetch_calls(), 0);
}

TEST_F(DeliverablesTest, ANewReadingWithSevenItemsOpensTheReviewAndTheBirdShowsIt)
{
    auto source = add_source("deliverables", "Deliverables email");
    FetchOutcome outcome;
    outcome.deliverables = DeliverablesReading { "mail-7", "Deliverables", "pm@example.com", hub_start_ms,
        { "a", "b", "c", "d", "e", "f", "g" }, {} };
    source->answer(outcome);

    // The number in the sentence is the count of items in the reading, here the seven letters.
    EXPECT_EQ(import_deliverables(app()),
        (DeliverablesImport { true, "7 deliverables found: review them in Delivery" }));
    EXPECT_EQ(preview()["id"], "mail-7");
    EXPECT_TRUE(store_value([](Store const& s) { return s.deliverables_pending; }));
    EXPECT_TRUE(mood().deliverables);
    EXPECT_EQ(bird_updates(), std::vector<json> { json::object() });
    EXPECT_EQ(panel_emits(), 1);

    // Dismissing marks mail-7 as seen while the source still holds the same reading. The records
    // are cleared after it, so the emit counted at the end belongs to the second import alone: the
    // panel is told even when nothing new was found.
    with_shared([](Shared& shared) { dismiss_deliverables(shared.store); });
    clear_records();
    EXPECT_EQ(import_deliverables(app()), (DeliverablesImport { true, "Already up to date" }))
        << "the same mail, reviewed";
    EXPECT_EQ(panel_emits(), 1);
}

TEST_F(DeliverablesTest, AsleepOrFetchingTheBirdKeepsItsMoodWordButTheFlagIsSet)
{
    auto source = add_source("deliverables", "Deliverables email");
    FetchOutcome outcome;
    outcome.deliverables = DeliverablesReading { "mail-2", "", "", hub_start_ms, { "a" }, {} };
    source->answer(outcome);
    with_shared([](Shared& shared) { shared.part<Mood>().asleep = true; });
    (void)import_deliverables(app());
    // No update may reach a sleeping bird, yet the flag has to be set, or the waiting review would
    // be lost from the mood.
    EXPECT_TRUE(bird_updates().empty());
    EXPECT_TRUE(mood().deliverables);
}

TEST_F(DeliverablesTest, AcceptingAddsTheTickedItemsOnceInOrder)
{
    open_review(preview_of("mail-1", { "Report", "Slides", "Budget" }));
    // Parsing drops -1, 1.5 and "1", which leaves 2, 0, 2, 7. Of these, 7 lies past the three
    // items and the second 2 is a repeat, so items 0 and 2 remain, added in the mail's order and
    // not in the order they were ticked.
    accept({ { "id", "mail-1" }, { "indexes", { 2, 0, 2, 7, -1, 1.5, "1" } }, { "drop", json::array() } });

    auto added = delivery();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].title, "Report");
    EXPECT_EQ(added[0].source_id, "mail-1#0");
    EXPECT_EQ(added[0].group, "weekly");
    EXPECT_EQ(added[1].title, "Budget");
    // The number after # is the item's place in the mail, not among the ticked ones: Budget is the
    // second task added but keeps #2.
    EXPECT_EQ(added[1].source_id, "mail-1#2");
    EXPECT_TRUE(preview().is_null());
    EXPECT_EQ(store_value([](Store const& s) { return s.deliverables_seen; }), "mail-1");
    EXPECT_EQ(store_value([](Store const& s) { return s.deliverables_seen_at; }), hub_start_ms);
    EXPECT_FALSE(store_value([](Store const& s) { return s.deliverables_pending; }));
    EXPECT_FALSE(mood().deliverables);
}

TEST_F(DeliverablesTest, AnItemEqualToADeliveryTaskIsNotAddedTwiceEvenWhenDroppedNow)
{
    with_shared([](Shared& shared) {
        auto& tasks = shared.store.tasks;
        tasks.push_back(source_task("carried", "deliverables", "old#0", "weekly"));
        // Differs from the mail's "weekly report" in case and in the doubled space, and must still
        // count as the same title.
        tasks.back().title = "Weekly  REPORT";
        tasks.push_back(source_task("done-carried", "deliverables", "old#1", "weekly"));
        tasks.back().title = "slides";
        tasks.back().done = true;
        tasks.push_back(source_task("other-list", "manual", "", "tasks"));
        tasks.back().source_id.reset();
    });
    open_review(preview_of("mail-2", { "weekly report", "Slides", "Budget" }));
    // All three items are ticked, but the first two match carried tasks. "carried" is dropped by
    // this very answer and still blocks its twin, so only Budget is new.
    accept({ { "id", "mail-2" }, { "indexes", { 0, 1, 2 } },
        { "drop", { "carried", "done-carried", "other-list" } } });

    auto all = tasks();
    EXPECT_TRUE(all[0].deleted_at) << "an open carried task goes to the trash";
    EXPECT_FALSE(all[1].deleted_at) << "a done one is never dropped";
    EXPECT_FALSE(all[2].deleted_at) << "not a Delivery task";
    auto added = delivery();
    // Two carried tasks, one of them now in the trash, and Budget after them.
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[2].title, "Budget");
}

TEST_F(DeliverablesTest, AnItemsSubPointsBecomeItsSubItems)
{
    open_review(
        preview_of("mail-3", { "Report", "Slides" }, json { { "Draft", 5, "Review" }, { "Unused" } }));
    // Only item 0 is ticked, so the sub-points of Slides are left out. The answer has no "drop"
    // key, which must be accepted as nothing to drop.
    accept({ { "id", "mail-3" }, { "indexes", { 0 } } });

    auto added = delivery();
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[1].title, "Draft");
    EXPECT_EQ(added[1].parent_id, added[0].id);
    EXPECT_EQ(added[1].source_id, "mail-3#0.0");
    EXPECT_EQ(added[2].title, "Review");
    // Sub-points are numbered after the ones that are not text have been left out: Review stands
    // third in the list, behind the number 5, but becomes 0.1.
    EXPECT_EQ(added[2].source_id, "mail-3#0.1");
    EXPECT_EQ(added[2].group, "weekly");
}

TEST_F(DeliverablesTest, AnAnswerForAnotherMailChangesNothing)
{
    open_review(preview_of("mail-4", { "Report" }));
    // One open review serves all four rounds, because each must leave it as it was: a different
    // id, an id that is a number, a bare text instead of an object, and no id at all.
    for (json const& arg : { json { { "id", "mail-old" }, { "indexes", { 0 } } }, json { { "id", 4 } },
             json("mail-4"), json { { "indexes", { 0 } } } }) {
        SCOPED_TRACE(arg.dump());
        accept(arg);
        EXPECT_EQ(preview()["id"], "mail-4");
        EXPECT_TRUE(mood().deliverables);
        EXPECT_TRUE(delivery().empty());
    }
}

TEST_F(DeliverablesTest, AcceptingNothingStillClosesTheReviewAndDropsWhatItNames)
{
    with_shared([](Shared& shared) {
        shared.store.tasks.push_back(source_task("carried", "deliverables", "old#0", "weekly"));
    });
    open_review(preview_of("mail-5", { "Report" }));
    accept({ { "id", "mail-5" }, { "indexes", json::array() }, { "drop", { "carried" } } });
    EXPECT_TRUE(preview().is_null());
    EXPECT_FALSE(mood().deliverables);
    EXPECT_TRUE(tasks()[0].deleted_at);
    // The one task left is the trashed "carried"; Report was not ticked, so it was not added.
    EXPECT_EQ(delivery().size(), 1u);
}

class DeliverablesChannelsTest : public DeliverablesTest {
protected:
    void SetUp() override
    {
        // The tests below call channels by name as the "panel" page, so both that page and the
        // deliverables channels are registered on top of the base set-up.
        DeliverablesTest::SetUp();
        register_page_command(app(), { "panel", "panel", "/panel.html" });
        register_deliverables_channels(app());
    }
};

TEST_F(DeliverablesChannelsTest, DismissClosesOnlyTheOpenReviewAndKeepsTheNewerTime)
{
    with_shared([](Shared& shared) { shared.store.deliverables_seen_at = hub_start_ms; });
    // This mail came a second before the time already stored as seen. Dismissing it must record
    // its id but not move that time back, or mails between the two could count as new again.
    open_review(preview_of("mail-6", { "Report" }, json::array(), hub_start_ms - 1000));

    // A wrong id gets the same null answer as a right one; only the kept preview and the absence
    // of a panel emit show that it was ignored.
    EXPECT_EQ(run_channel(app(), "panel", "deliverables:dismiss", "other"), json(nullptr));
    EXPECT_EQ(preview()["id"], "mail-6");
    EXPECT_EQ(panel_emits(), 0);

    EXPECT_EQ(run_channel(app(), "panel", "deliverables:dismiss", "mail-6"), json(nullptr));
    EXPECT_TRUE(preview().is_null());
    EXPECT_EQ(store_value([](Store const& s) { return s.deliverables_seen; }), "mail-6");
    EXPECT_EQ(store_value([](Store const& s) { return s.deliverables_seen_at; }), hub_start_ms);
    EXPECT_FALSE(mood().deliverables);
    EXPECT_EQ(bird_updates(), std::vector<json> { json::object() });
    EXPECT_EQ(panel_emits(), 1);
}

TEST_F(DeliverablesChannelsTest, AcceptAndImportAnswerThroughTheChannels)
{
    open_review(preview_of("mail-8", { "Report" }));
    EXPECT_EQ(run_channel(app(), "panel", "deliverables:import", nullptr),
        json({ { "ok", true }, { "message", "New deliverables are waiting for you in Delivery" } }));
    EXPECT_EQ(
        run_channel(app(), "panel", "deliverables:accept", { { "id", "mail-8" }, { "indexes", { 0 } } }),
        json(nullptr));
    EXPECT_EQ(delivery().size(), 1u);
    // The import and the accept both ran since the records were cleared, so only a lower bound is
    // checked.
    EXPECT_GE(panel_emits(), 1);
}

TEST(ReviewAnswer, KeepsOnlyWholeNonNegativeIndexesAndTextIds)
{
    // 1.0 is refused although its value is whole, since the JSON parser reads it as a
    // floating-point number. The kept indexes stay in the order given, 3 before 0; sorting them is
    // not this function's work.
    auto answer = read_review_answer(
        json::parse(R"({"id":"m","indexes":[3,-1,1.0,2.5,"4",null,0],"drop":["a",1,"b"]})"));
    EXPECT_EQ(answer, (ReviewAnswer { "m", { 3, 0 }, { "a", "b" } }));
    EXPECT_EQ(read_review_answer(json("m")), ReviewAnswer {});
    // A field of the wrong type is read as if it were absent, without spoiling the rest or
    // throwing.
    EXPECT_EQ(read_review_answer(json { { "id", 1 }, { "indexes", 1 }, { "drop", "a" } }), ReviewAnswer {});
}

} // namespace
} // namespace zelvo::testing
