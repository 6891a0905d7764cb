/*
 * Checks how a mail reading becomes the stored deliverables preview, and how a dismissal turns
 * that preview into the record of what was last seen. An accepted reading fills
 * store.deliverables_preview; dismissing it updates deliverables_seen and deliverables_seen_at,
 * and new readings are measured against all three. Rows in the meta table show whether a call
 * saved anything, so some tests empty it first.
 */
#include "store/deliverables.hpp"
#include "store/store_fixture.hpp"

#include <gmock/gmock.h>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::start_ms;
using testing::StoreFixture;

class DeliverablesTest : public StoreFixture {
protected:
    // Builds a well-formed mail. received_at is json so that a test can pass a whole number, a
    // fraction or null, and null leaves the key out. subs gets one empty array per item, since the
    // two lists are matched by position; it is filled before items is moved from.
    static json reading(std::string id, json received_at, json items = json::array({ "Ship the report" }))
    {
        json subs = json::array();
        for (std::size_t i = 0; i < items.size(); ++i)
            subs.push_back(json::array());
        json mail = { { "id", std::move(id) }, { "subject", "Deliverables" }, { "from", "pm@corp.com" },
            { "items", std::move(items) }, { "subs", std::move(subs) } };
        if (!received_at.is_null())
            mail["receivedAt"] = std::move(received_at);
        return mail;
    }

    // Stays true after a first save, so a test about a later call has to empty meta in between.
    bool saved() { return integer("SELECT count(*) FROM meta").value_or(0) > 0; }
};

TEST_F(DeliverablesTest, PreviewIsCleanedAndCut)
{
    // The number and the zero-width space are dropped, so 64 inputs leave 62, and the cut at 50
    // ends with Item 47.
    json items = json::array({ "  First\titem ", 42, " \u200b ", "Second" });
    for (int i = 0; i < 60; ++i)
        items.push_back("Item " + std::to_string(i));
    json subs = json::array();
    // These lists belong to input positions 0 to 4. Those of the two dropped items go with them,
    // so the 25 entries at position 3 end up at output 1, beside Second, cut to 20. The text at
    // position 4 and the missing lists after it become empty arrays.
    subs.push_back(json::array({ " a ", 7, "", "b" }));
    subs.push_back(json::array({ "for the number" }));
    subs.push_back(json::array({ "for the blank" }));
    json many = json::array();
    for (int i = 0; i < 25; ++i)
        many.push_back("sub " + std::to_string(i));
    subs.push_back(many);
    subs.push_back("not an array");
    // The id is cut from 310 to 300, the subject from 250 to 200 and the sender to 100. The line
    // break inside the sender becomes a space, and 1234.9 loses its fraction without rounding.
    json mail = { { "id", std::string(310, 'i') }, { "subject", std::string(250, 's') },
        { "from", " Ann\nExample " + std::string(150, 'f') }, { "receivedAt", 1234.9 }, { "items", items },
        { "subs", subs } };

    ASSERT_TRUE(store_deliverables_preview(store, mail, start_ms));
    auto const& preview = store.deliverables_preview;
    EXPECT_EQ(preview["id"], std::string(300, 'i'));
    EXPECT_EQ(preview["subject"], std::string(200, 's'));
    EXPECT_EQ(preview["from"].get<std::string>().size(), 100u);
    EXPECT_TRUE(preview["from"].get<std::string>().starts_with("Ann Example ff"));
    EXPECT_EQ(preview["receivedAt"], 1234);
    ASSERT_EQ(preview["items"].size(), 50u);
    EXPECT_EQ(preview["items"][0], "First item");
    EXPECT_EQ(preview["items"][1], "Second");
    EXPECT_EQ(preview["items"][2], "Item 0");
    EXPECT_EQ(preview["items"][49], "Item 47");
    ASSERT_EQ(preview["subs"].size(), 50u);
    // Each kept item takes the entry at its own input position.
    EXPECT_EQ(preview["subs"][0], json::array({ "a", "b" }));
    ASSERT_EQ(preview["subs"][1].size(), 20u);
    EXPECT_EQ(preview["subs"][1][19], "sub 19");
    EXPECT_EQ(preview["subs"][2], json::array());
    EXPECT_EQ(preview["subs"][49], json::array());
    EXPECT_TRUE(saved());
}

TEST_F(DeliverablesTest, MissingReceivedTimeIsNowAndMissingTextsAreEmpty)
{
    // An empty items array is accepted, whereas a reading without items is refused. A subject of
    // the wrong type counts as missing.
    json mail = { { "id", "m1" }, { "subject", 5 }, { "items", json::array() } };
    ASSERT_TRUE(store_deliverables_preview(store, mail, start_ms));
    EXPECT_EQ(store.deliverables_preview,
        (json { { "id", "m1" }, { "subject", "" }, { "from", "" }, { "receivedAt", start_ms },
            { "items", json::array() }, { "subs", json::array() } }));
}

TEST_F(DeliverablesTest, MalformedReadingsAreRefusedAndThePreviewStays)
{
    ASSERT_TRUE(store_deliverables_preview(store, reading("kept", 10), start_ms));
    // The accepted reading has saved already; emptying meta makes a save by a refused one visible.
    exec("DELETE FROM meta");
    json const refused[] = {
        json(nullptr),
        json::array(),
        json { { "items", json::array() } },
        json { { "id", 7 }, { "items", json::array() } },
        json { { "id", "x" }, { "items", "Ship it" } },
        json { { "id", "x" } },
    };
    for (auto const& mail : refused)
        EXPECT_FALSE(store_deliverables_preview(store, mail, start_ms)) << mail.dump();
    EXPECT_EQ(store.deliverables_preview["id"], "kept");
    EXPECT_FALSE(saved());
}

TEST_F(DeliverablesTest, AlreadySeenMailsAreRefused)
{
    store.deliverables_seen = "old";
    store.deliverables_seen_at = 1000;

    EXPECT_FALSE(store_deliverables_preview(store, reading("old", 5000), start_ms)); // same id, even newer
    EXPECT_FALSE(store_deliverables_preview(store, reading("other", 1000), start_ms)); // not newer
    EXPECT_FALSE(store_deliverables_preview(store, reading("other", 999.9), start_ms));
    // Becomes the preview, so the next call is refused by its id alone although 9999 is newer.
    EXPECT_TRUE(store_deliverables_preview(store, reading("new", 1001), start_ms));
    EXPECT_FALSE(store_deliverables_preview(store, reading("new", 9999), start_ms)); // the one under review
    EXPECT_TRUE(store_deliverables_preview(store, reading("newest", nullptr), start_ms));
    EXPECT_EQ(store.deliverables_preview["id"], "newest");
}

TEST_F(DeliverablesTest, AlreadySeenIgnoresValuesOfOtherTypes)
{
    struct Case {
        json seen, seen_at, preview;
        bool answer;
    };
    // The question is about id m at time 500. An equal time counts as seen, so 500 and 500.5
    // answer true and 499.5 false. Values of the wrong type are passed over, even the text "600".
    Case const cases[] = {
        { nullptr, nullptr, nullptr, false },
        { "m", nullptr, nullptr, true },
        { json::array({ "m" }), nullptr, nullptr, false },
        { nullptr, nullptr, json { { "id", "m" } }, true },
        { nullptr, nullptr, json { { "id", json::array({ "m" }) } }, false },
        { nullptr, nullptr, "m", false },
        { nullptr, 500, nullptr, true },
        { nullptr, 500.5, nullptr, true },
        { nullptr, 499.5, nullptr, false },
        { nullptr, "600", nullptr, false },
    };
    for (auto const& c : cases) {
        store.deliverables_seen = c.seen;
        store.deliverables_seen_at = c.seen_at;
        store.deliverables_preview = c.preview;
        EXPECT_EQ(deliverables_already_seen(store, "m", 500), c.answer)
            << c.seen.dump() << " " << c.seen_at.dump() << " " << c.preview.dump();
    }
}

TEST_F(DeliverablesTest, DismissMakesThePreviewTheLastReviewedMail)
{
    ASSERT_TRUE(store_deliverables_preview(store, reading("m1", 2000), start_ms));
    // The later time wins: 2000 from the preview replaces 1500 here, and in the second dismissal
    // 2000 stays against 100, while the seen id changes both times.
    store.deliverables_seen_at = 1500;
    store.deliverables_pending = true;

    dismiss_deliverables(store);
    EXPECT_TRUE(store.deliverables_preview.is_null());
    EXPECT_EQ(store.deliverables_seen, "m1");
    EXPECT_TRUE(store.deliverables_seen_at.is_number_float());
    EXPECT_EQ(store.deliverables_seen_at.get<double>(), 2000.0);
    EXPECT_FALSE(store.deliverables_pending);
    // Values in meta are JSON text, so the quotes are part of what is stored.
    EXPECT_EQ(text("SELECT value FROM meta WHERE key = 'deliverablesSeen'"), "\"m1\"");

    // An older preview leaves the newer reviewed time in place.
    store.deliverables_preview = { { "id", "m0" }, { "receivedAt", 100 } };
    dismiss_deliverables(store);
    EXPECT_EQ(store.deliverables_seen, "m0");
    EXPECT_EQ(store.deliverables_seen_at.get<double>(), 2000.0);
}

TEST_F(DeliverablesTest, DismissWithoutAPreviewOnlyClearsThePendingFlag)
{
    store.deliverables_seen = "kept";
    store.deliverables_pending = true;
    dismiss_deliverables(store);
    EXPECT_EQ(store.deliverables_seen, "kept");
    EXPECT_FALSE(store.deliverables_pending);
    EXPECT_TRUE(saved());

    // A preview without an id cannot be recorded as seen: the call leaves it in place and saves
    // nothing, unlike the call without a preview above.
    exec("DELETE FROM meta");
    store.deliverables_preview = { { "subject", "no id" } };
    dismiss_deliverables(store);
    EXPECT_FALSE(saved());
    EXPECT_EQ(store.deliverables_preview["subject"], "no id");
}

} // namespace
} // namespace zelvo
