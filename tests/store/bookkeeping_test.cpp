/*
 * Tests the functions that keep small records beside the tasks: the ledger, sender signals,
 * answered proposals and their rules, notices, the outbox, filtered mail and two existence checks.
 * The tests write through these functions or with plain SQL on the fixture's database, and read
 * the rows back in the same two ways. Stored times are compared exactly against start_ms plus the
 * steps the test has moved the clock.
 */
#include "store/filtered.hpp"
#include "store/ledger.hpp"
#include "store/notices.hpp"
#include "store/outbox.hpp"
#include "store/proposals.hpp"
#include "store/rules.hpp"
#include "store/signals.hpp"
#include "store/store_fixture.hpp"
#include "store/tombstones.hpp"

#include <gmock/gmock.h>

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::start_ms;
using testing::StoreFixture;

using BookkeepingTest = StoreFixture;

TEST_F(BookkeepingTest, LedgerEntryIsCleanedReplacedAndFoundAgain)
{
    // The id goes in as one space and 350 letters and is stored as 300 letters. Trimming must come
    // before the cut, or 299 would be left. The lookup finds the row by the uncut id, so it has to
    // shorten it the same way.
    std::string long_id(350, 'm');
    upsert_ledger_entry(
        database, "mail", " " + long_id, "  conv\t1 ", "review", std::nullopt, " Ann@X.COM ", true);
    auto entry = find_ledger_entry(database, "mail", long_id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->verdict, "review");
    EXPECT_EQ(entry->conversation, "conv 1");
    EXPECT_EQ(entry->task_source_id, std::nullopt);
    EXPECT_EQ(entry->sender, "ann@x.com");
    EXPECT_EQ(text("SELECT source_id FROM ledger"), std::string(300, 'm'));
    EXPECT_EQ(integer("SELECT outside FROM ledger"), 1);
    EXPECT_EQ(integer("SELECT at FROM ledger"), start_ms);

    clock.advance_ms(7);
    // The same source and id replace the row as a whole: the missing conversation clears "conv 1",
    // and the time and outside flag are new too.
    upsert_ledger_entry(database, "mail", long_id, std::nullopt, "task", "task-7", "ann@x.com", false);
    entry = find_ledger_entry(database, "mail", long_id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->verdict, "task");
    EXPECT_EQ(entry->conversation, std::nullopt);
    EXPECT_EQ(entry->task_source_id, "task-7");
    EXPECT_EQ(integer("SELECT count(*) FROM ledger"), 1);
    EXPECT_EQ(integer("SELECT at FROM ledger"), start_ms + 7);
    EXPECT_EQ(integer("SELECT outside FROM ledger"), 0);

    // The source is not cleaned: another source is another item.
    EXPECT_FALSE(find_ledger_entry(database, "Mail", long_id));
    EXPECT_FALSE(find_ledger_entry(database, "slack-title", long_id));
}

// SQLite keeps a blob as a blob even in a text column. One such value, in a's conversation or b's
// verdict, makes the whole row read as absent, although a's verdict is fine.
TEST_F(BookkeepingTest, LedgerRowOfOddTypesReadsAsNothing)
{
    exec("INSERT INTO ledger (source, source_id, conversation, verdict, sender, at) VALUES ('mail', 'a', "
         "X'05', 'task', "
         "'x@y', 1)");
    exec("INSERT INTO ledger (source, source_id, verdict, sender, at) VALUES ('mail', 'b', X'03', 'x@y', 1)");
    EXPECT_FALSE(find_ledger_entry(database, "mail", "a"));
    EXPECT_FALSE(find_ledger_entry(database, "mail", "b"));
}

TEST_F(BookkeepingTest, LedgerSenderAndMailCounts)
{
    upsert_ledger_entry(database, "mail", "m1", std::nullopt, "task", std::nullopt, "Ann@x.com", false);
    clock.advance_ms(100);
    upsert_ledger_entry(database, "mail", "m2", std::nullopt, "not-task", std::nullopt, "ann@x.com", false);
    upsert_ledger_entry(
        database, "slack-title", "s1", std::nullopt, "task", std::nullopt, "ann@x.com", false);
    upsert_ledger_entry(database, "mail", "m3", std::nullopt, "task", std::nullopt, "   ", false);

    EXPECT_EQ(ledger_sender(database, " m1 "), "ann@x.com");
    EXPECT_EQ(ledger_sender(database, "m3"), std::nullopt); // empty sender
    EXPECT_EQ(ledger_sender(database, "s1"), std::nullopt); // only mail rows
    EXPECT_EQ(ledger_sender(database, "none"), std::nullopt);

    // Counts m1 at start_ms and m2 at start_ms + 100, whatever their verdicts; s1 has the same
    // sender but isn't mail. From start_ms + 100 on, m1 drops out.
    EXPECT_EQ(count_sender_mails_since(database, " ANN@X.com", start_ms), 2);
    EXPECT_EQ(count_sender_mails_since(database, "ann@x.com", start_ms + 100), 1); // inclusive
    EXPECT_EQ(count_sender_mails_since(database, "ann@x.com", start_ms + 101), 0);
    EXPECT_EQ(count_sender_mails_since(database, "bob@x.com", 0), 0);
}

TEST_F(BookkeepingTest, SignalsNeedAnAddressAndCountDistinctItems)
{
    record_signal(database, "delete", "Ann Example", "m0");
    record_signal(database, "delete", "", "m0");
    EXPECT_EQ(integer("SELECT count(*) FROM signals"), 0);

    // Three signals about one mail count once.
    for (int i = 0; i < 3; ++i)
        record_signal(database, "delete", "Bob@X.com", "same");
    // Three mails of one sender make it listed.
    for (auto id : { "a", "b", "c" }) {
        // Puts ann's signals at start_ms + 10, + 20 and + 30, which the cut-off below relies on.
        clock.advance_ms(10);
        record_signal(database, "delete", "ann@x.com", id);
    }
    // Older rows may have no source id: each counts on its own.
    exec("INSERT INTO signals (kind, sender, at) VALUES ('delete', 'old@x.com', 1), ('delete', 'old@x.com', "
         "2), "
         "('delete', 'old@x.com', 3)");
    record_signal(database, "accept", "ann@x.com", "d");
    EXPECT_EQ(text("SELECT source_id FROM signals WHERE sender = 'bob@x.com'"), "same");

    // Three distinct items are the least that lists a sender. Bob's three signals share one source
    // id and count as 1, and ann's accept isn't added to her deletes, so she has 3 and not 4.
    EXPECT_THAT(frequent_signal_senders(database, 0, "delete"),
        ElementsAre(Pair("ann@x.com", 3), Pair("old@x.com", 3)));
    // After (exclusive) the first of ann's signals only two are left.
    EXPECT_THAT(frequent_signal_senders(database, start_ms + 10, "delete"), ElementsAre());
    EXPECT_THAT(frequent_signal_senders(database, 0, "accept"), ElementsAre());

    // An empty source id is stored, whereas an empty sender left no row above.
    record_signal(database, "delete", "ann@x.com", "");
    EXPECT_EQ(integer("SELECT count(*) FROM signals WHERE source_id = ''"), 1);
}

TEST_F(BookkeepingTest, ProposalKeysOfOtherFormsAreRefused)
{
    // The keys break the form in different ways: a kind not offered, an empty value, no colon, a
    // capital in the kind, nothing at all, and blanks around a colon. None may leave a proposal or
    // a rule behind.
    for (std::string_view key :
        { "ignore-domain:x.com", "route-sender:", "ignore-sender", "Ignore-sender:a@b.c", "", " : " }) {
        auto answered = answer_proposal(database, key, true);
        ASSERT_FALSE(answered) << key;
        EXPECT_EQ(answered.error(), "Unknown proposal") << key;
    }
    EXPECT_EQ(integer("SELECT count(*) FROM proposals"), 0);
    EXPECT_TRUE(list_rules(database).empty());
}

// A no is remembered for that one key and adds no rule. A later yes overwrites the same row with
// the new answer and time.
TEST_F(BookkeepingTest, AnsweringNoStoresTheAnswerOnly)
{
    ASSERT_TRUE(answer_proposal(database, "ignore-sender:news@shop.com", false));
    EXPECT_TRUE(proposal_answered(database, "ignore-sender:news@shop.com"));
    EXPECT_FALSE(proposal_answered(database, "ignore-sender:other@shop.com"));
    EXPECT_TRUE(list_rules(database).empty());

    clock.advance_ms(5);
    ASSERT_TRUE(answer_proposal(database, "ignore-sender:news@shop.com", true));
    EXPECT_EQ(integer("SELECT count(*) FROM proposals"), 1);
    EXPECT_EQ(text("SELECT answer FROM proposals"), "yes");
    EXPECT_EQ(integer("SELECT at FROM proposals"), start_ms + 5);
}

// A rule's value is lower-cased, while its text keeps the address as the key spelled it.
TEST_F(BookkeepingTest, AnsweringYesAddsTheOfferedRule)
{
    ASSERT_TRUE(answer_proposal(database, "route-sender:Lead@Corp.com|tasks", true));
    ASSERT_TRUE(answer_proposal(database, "ignore-sender:News@Shop.com", true));
    auto rules = list_rules(database);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0]["kind"], "route-sender");
    EXPECT_EQ(rules[0]["value"], "lead@corp.com|tasks");
    EXPECT_EQ(rules[0]["text"], "Put tasks from Lead@Corp.com in Tasks");
    EXPECT_EQ(rules[1]["kind"], "ignore-sender");
    EXPECT_EQ(rules[1]["value"], "news@shop.com");
    EXPECT_EQ(rules[1]["text"], "Ignore mail from News@Shop.com");
    // The key is stored cleaned, as answered.
    EXPECT_TRUE(proposal_answered(database, "route-sender:Lead@Corp.com|tasks"));
}

// A yes to a proposal whose rule already exists adds no second one. It resumes the paused rule and
// keeps its text, Mine, instead of the generated wording.
TEST_F(BookkeepingTest, AnsweringYesResumesAPausedRule)
{
    auto id = add_rule(database, "ignore-sender", "news@shop.com", "Mine");
    ASSERT_TRUE(id);
    set_rule_paused(database, *id, true);
    ASSERT_TRUE(answer_proposal(database, "ignore-sender:news@shop.com", true));
    auto rules = list_rules(database);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]["paused"], false);
    EXPECT_EQ(rules[0]["text"], "Mine");
}

// Without the rules table the answer can be written but the rule can't. The error reaches the
// caller and the answer isn't rolled back, so a failure doesn't mean the proposal is still open.
TEST_F(BookkeepingTest, AddRuleFailureIsPassedOnAndTheAnswerStays)
{
    exec("DROP TABLE rules");
    auto answered = answer_proposal(database, "ignore-sender:a@b.c", true);
    ASSERT_FALSE(answered);
    EXPECT_THAT(answered.error(), ::testing::HasSubstr("no such table"));
    EXPECT_TRUE(proposal_answered(database, "ignore-sender:a@b.c"));
}

TEST_F(BookkeepingTest, NoticeMarksKeepTheirFirstTime)
{
    // n1 is unread, n2 was read at 50 and n3 expired at 2, so the marks below meet an empty time,
    // a set time and an expired row.
    exec("INSERT INTO notices (id, kind, title, body, sent_at, expires_at, received_at, read_at) VALUES "
         "('n1', 'info', 't', 'b', 1, 9e15, 1, NULL), ('n2', 'info', 't', 'b', 1, 9e15, 1, 50), "
         "('n3', 'info', 't', 'b', 1, 2, 1, NULL)");
    mark_notice(database, "n1", "said");
    clock.advance_ms(10);
    mark_notice(database, "n1", "said");
    mark_notice(database, "n2", "clicked");
    // A mark named read changes nothing: n1's read_at is still null afterwards.
    mark_notice(database, "n1", "read");
    mark_notice(database, "missing", "clicked");
    EXPECT_EQ(integer("SELECT said_at FROM notices WHERE id = 'n1'"), start_ms);
    EXPECT_EQ(integer("SELECT read_at FROM notices WHERE id = 'n1'"), std::nullopt);
    EXPECT_EQ(integer("SELECT clicked_at FROM notices WHERE id = 'n2'"), start_ms + 10);
    EXPECT_EQ(integer("SELECT read_at FROM notices WHERE id = 'n2'"), 50);

    clock.advance_ms(10);
    // A click also counts as reading, so it fills n1's empty read_at with start_ms + 20, while
    // n2's click left the earlier 50 alone. Marking all as read at start_ms + 30 then changes just
    // n3.
    mark_notice(database, "n1", "clicked");
    EXPECT_EQ(integer("SELECT read_at FROM notices WHERE id = 'n1'"), start_ms + 20);

    clock.advance_ms(10);
    mark_all_notices_read(database);
    EXPECT_EQ(integer("SELECT read_at FROM notices WHERE id = 'n1'"), start_ms + 20);
    EXPECT_EQ(integer("SELECT read_at FROM notices WHERE id = 'n2'"), 50);
    EXPECT_EQ(integer("SELECT read_at FROM notices WHERE id = 'n3'"), start_ms + 30); // expired ones too
}

TEST_F(BookkeepingTest, OutboxRowGoesOnlyWhenUnchanged)
{
    exec("INSERT INTO outbox (source, source_id, action, attempts, next_at, created_at) VALUES "
         "('slack', 'a', 'complete', 2, 0, 0)");
    int64_t id = *integer("SELECT id FROM outbox");
    // These calls each differ from the row in one thing: the action, the attempts (0 against 2) or
    // the id. All three must match for the row to go, so an entry changed since the caller read it
    // stays.
    remove_outbox_item(database, id, "reopen", 2);
    remove_outbox_item(database, id, "complete", 0);
    remove_outbox_item(database, id + 1, "complete", 2);
    EXPECT_EQ(integer("SELECT count(*) FROM outbox"), 1);
    remove_outbox_item(database, id, "complete", 2);
    EXPECT_EQ(integer("SELECT count(*) FROM outbox"), 0);
}

TEST_F(BookkeepingTest, FilteredMailIsCleanedAndReplaced)
{
    // A subject of blanks becomes a placeholder. The sender is trimmed but keeps its display name
    // and capitals, unlike the ledger's, which is lower-cased.
    store_filtered_mail(database, "m1", " \t ", " Ann <A@X.com> ", " newsletter ", std::nullopt);
    EXPECT_EQ(text("SELECT subject FROM filtered"), "(no subject)");
    EXPECT_EQ(text("SELECT sender FROM filtered"), "Ann <A@X.com>");
    EXPECT_EQ(text("SELECT reason FROM filtered"), "newsletter");
    EXPECT_EQ(integer("SELECT rule_id IS NULL FROM filtered"), 1);

    clock.advance_ms(3);
    // The same id replaces the row: 250 letters of subject are cut to 200, and the null rule id
    // becomes 7.
    store_filtered_mail(database, "m1", std::string(250, 's'), "a@x.com", "rule", 7);
    EXPECT_EQ(integer("SELECT count(*) FROM filtered"), 1);
    EXPECT_EQ(text("SELECT subject FROM filtered"), std::string(200, 's'));
    EXPECT_EQ(integer("SELECT rule_id FROM filtered"), 7);
    EXPECT_EQ(integer("SELECT at FROM filtered"), start_ms + 3);
}

TEST_F(BookkeepingTest, RowExistsAnswersTheTwoChecks)
{
    exec("INSERT INTO tombstones (source, source_id, at) VALUES ('jira', 'ABC-1', 1)");
    // The SQL literal stores the id s'1%. Its quote and percent sign must be compared as plain
    // characters: taken as a LIKE pattern, it would also match s'12, asked for below.
    exec("INSERT INTO tasks (id, title, grp, source, source_id, created_at) VALUES ('t', 'x', 'tasks', "
         "'slack', "
         "'s''1%', 1)");
    EXPECT_TRUE(row_exists(database, tombstone_check, "jira", "ABC-1"));
    EXPECT_FALSE(row_exists(database, tombstone_check, "jira", "ABC-2"));
    EXPECT_TRUE(row_exists(database, duplicate_check, "slack", "s'1%"));
    EXPECT_FALSE(row_exists(database, duplicate_check, "slack", "s'12"));
    EXPECT_FALSE(row_exists(database, "SELECT nonsense FROM", "slack", "s'1%"));
    // This query has one placeholder for two values. The source alone would match the stored task,
    // so false shows that a failed binding counts as no row, as broken SQL does above.
    EXPECT_FALSE(row_exists(database, "SELECT 1 FROM tasks WHERE source = ?", "slack", "s'1%"));
}

} // namespace
} // namespace zelvo
