// The hub's look-ups over its sources, and the records at its edges: items
// read from JSON, statuses written for the panel, refusals sorted by kind.

#include "hub/hub_support.hpp"
#include "hub/item_json.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace zelvo::testing {
namespace {

using nlohmann::json;
using Ids = std::vector<std::string>;

// The five fakes start switched off. Tests reach them by index: 0 mail, 1 deliverables, 2 jira, 3
// outlook, 4 slack.
class HubLookups : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        // Not the hub's order, so a due list that merely repeated the order of adding would fail
        // the tests.
        for (auto const* id : { "mail", "deliverables", "jira", "outlook", "slack" })
            sources.push_back(add_source(id, "", false));
    }

    // Replaces the whole switch map, so a source left out of `switches` has no entry at all, then
    // gives the ids in the order due_sources returned them.
    Ids due(std::map<std::string, bool> switches)
    {
        with_shared([&](Shared& shared) { shared.store.settings.sources = switches; });
        auto found = read_shared<std::vector<std::shared_ptr<Connector>>>(
            [this](Shared& shared) { return due_sources(hub(), shared.store); });
        Ids ids;
        for (auto const& source : found)
            ids.push_back(source->id());
        return ids;
    }

    std::vector<std::shared_ptr<FakeConnector>> sources;
};

TEST_F(HubLookups, TheDueListFollowsTheSwitchesInHubOrderWithDeliverablesOnTheOutlookSwitch)
{
    // One switch brings both sources; on the next line deliverables' own switch, with outlook off,
    // brings neither.
    EXPECT_EQ(due({ { "outlook", true } }), (Ids { "outlook", "deliverables" }));
    EXPECT_EQ(due({ { "deliverables", true }, { "outlook", false } }), Ids {});
    EXPECT_EQ(
        due({ { "mail", true }, { "jira", true }, { "slack", true } }), (Ids { "slack", "jira", "mail" }));
    EXPECT_EQ(due({}), Ids {});

    sources[4]->set_ready(false); // Slack, signed out
    EXPECT_EQ(due({ { "slack", true } }), Ids {});
    // any_source_due reads the switches that the `due` call above left in the settings, so the
    // order of these lines matters.
    EXPECT_FALSE(any_source_due(app()));
    EXPECT_EQ(due({ { "slack", true }, { "mail", true } }), Ids { "mail" });
    EXPECT_TRUE(any_source_due(app()));
}

TEST_F(HubLookups, FindConnectorMatchesIdsExactlyAndJiraOnlyWhenItSignsIn)
{
    EXPECT_EQ(find_connector(hub(), "slack"), sources[4]);
    EXPECT_EQ(find_connector(hub(), "deliverables"), sources[1]);
    // Near misses: a longer id that starts with a known one, and a known one in another case.
    EXPECT_EQ(find_connector(hub(), "jira-mail"), nullptr);
    EXPECT_EQ(find_connector(hub(), "Slack"), nullptr);
    EXPECT_EQ(find_connector(hub(), "jira"), nullptr) << "this Jira cannot sign in";
    sources[2]->set_can_sign_in(true);
    EXPECT_EQ(find_connector(hub(), "jira"), sources[2]);
}

TEST_F(HubLookups, BeforeAnyAnswerTheLastFetchIsNull)
{
    EXPECT_EQ(last_fetch_json(hub()), nullptr);
    {
        // The last fetch has its own mutex, apart from the lock on the shared state.
        std::lock_guard lock(hub().last_fetch_mutex);
        hub().last_fetch = FetchSummary { 5, 2, 1 };
    }
    EXPECT_EQ(last_fetch_json(hub()), json({ { "at", 5 }, { "added", 2 }, { "suggested", 1 } }));
}

struct ItemCase {
    char const* name;
    char const* json;
    SourceItem expected;
};

// Lets a row name just the fields it expects to be set; as whole items are compared, the others
// must keep their default values.
SourceItem made(std::function<void(SourceItem&)> const& fill)
{
    SourceItem item;
    fill(item);
    return item;
}

class ItemJson : public ::testing::TestWithParam<ItemCase> { };

TEST_P(ItemJson, ReadsOnlyValuesOfTheirOwnType)
{
    auto const& c = GetParam();
    EXPECT_EQ(source_item_from_json(json::parse(c.json)), c.expected);
}

// Conversion depends on the field: a numeric source id turns into text (1234 gives "1234"), but a
// string arrival time or a numeric title counts as absent. Arrival times of 1e300 and
// 18446744073709551615 exceed int64_t and both end at its largest value, 9223372036854775807.
std::vector<ItemCase> const item_cases {
    { "every key", R"({"source":"slack","sourceId":"T1","group":"reply","title":"Hi","url":"https://x/",
        "reason":"r","sender":"s","sourceText":"t","openRef":{"kind":"slack"},"parentId":"p",
        "arrivedAt":17,"priority":true,"promote":true,"other":1})",
        made([](SourceItem& i) {
            // The text also has a key "other" that sets nothing here, so unknown keys are passed
            // over.
            i.source = "slack", i.source_id = "T1", i.group = "reply", i.title = "Hi", i.url = "https://x/";
            i.reason = "r", i.sender = "s", i.source_text = "t", i.open_ref = json { { "kind", "slack" } };
            i.parent_id = "p", i.arrived_at = 17, i.priority = true, i.promote = true;
        }) },
    { "numeric source id", R"({"sourceId":1234})", made([](SourceItem& i) { i.source_id = "1234"; }) },
    { "negative and fractional ids", R"({"sourceId":-5.5})",
        made([](SourceItem& i) { i.source_id = "-5.5"; }) },
    { "wrong types are absent", R"({"source":1,"sourceId":true,"title":2,"url":[],"openRef":"x",
        "priority":"true","promote":1,"arrivedAt":"5"})",
        SourceItem {} },
    { "arrival cut toward zero", R"({"arrivedAt":1700.9})",
        made([](SourceItem& i) { i.arrived_at = 1700; }) },
    { "arrival held at the limits", R"({"arrivedAt":1e300})",
        made([](SourceItem& i) { i.arrived_at = std::numeric_limits<int64_t>::max(); }) },
    { "huge unsigned arrival", R"({"arrivedAt":18446744073709551615})",
        made([](SourceItem& i) { i.arrived_at = std::numeric_limits<int64_t>::max(); }) },
    { "not an object", R"(["title"])", SourceItem {} },
};

// GoogleTest wants unique names of letters, digits and underscores, so two descriptions must
// differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Items, ItemJson, ::testing::ValuesIn(item_cases),
    [](auto const& info) { return case_name(info.param.name); });

TEST(ItemsJson, EveryElementOfAnArrayAndNothingElse)
{
    // The bare 7 still counts as an item, so the result has the array's length; an object in place
    // of an array gives none.
    EXPECT_EQ(source_items_from_json(json::parse(R"([{"title":"a"},7])")).size(), 2u);
    EXPECT_TRUE(source_items_from_json(json::parse(R"({"title":"a"})")).empty());
}

TEST(ConnectorRecords, TheStatusCarriesOnlyWhatItHas)
{
    EXPECT_EQ(connector_status_json(not_available_status()),
        json({ { "state", "needs-setup" }, { "detail", "Not available yet" } }));
    ConnectorStatus jira;
    jira.state = ConnectorState::signing_in;
    // A false that was set is written out, while fields left alone, such as the team here, leave
    // no key.
    jira.account = false;
    jira.local = true;
    EXPECT_EQ(connector_status_json(jira),
        json({ { "state", "signing-in" }, { "account", false }, { "local", true } }));
    ConnectorStatus slack;
    slack.state = ConnectorState::connected;
    slack.team = "Acme";
    slack.missing_scopes = true;
    EXPECT_EQ(connector_status_json(slack),
        json({ { "state", "connected" }, { "team", "Acme" }, { "missingScopes", true } }));
}

} // namespace
} // namespace zelvo::testing
