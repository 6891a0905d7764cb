/*
 * Checks how rules are stored and how senders are matched against them. add_rule validates and
 * normalises a rule, list_rules returns the stored rules as JSON objects, and find_ignore_rule and
 * is_priority_sender look for the rule that decides about a sender. The rules live in the
 * fixture's database, so calls affect one another through its rows and the order in which a test
 * adds rules matters: the smallest matching id wins. Time comes from the fixture's clock, which
 * lets the tests check exact timestamps.
 */
#include "store/rules.hpp"
#include "store/store_fixture.hpp"

#include <gmock/gmock.h>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::start_ms;
using testing::StoreFixture;

class RulesTest : public StoreFixture {
protected:
    // Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. On failure it
    // reports the error text and returns -1, and the test goes on.
    int64_t add(std::string_view kind, std::string_view value, std::string_view text = "a rule")
    {
        auto id = add_rule(database, kind, value, text);
        EXPECT_TRUE(id) << kind << " " << value << ": " << (id ? "" : id.error());
        return id ? *id : -1;
    }

    // Keeps the order of list_rules, which the tests expect to be the order of adding.
    std::vector<std::string> values()
    {
        std::vector<std::string> out;
        for (auto const& rule : list_rules(database))
            out.push_back(rule["value"].get<std::string>());
        return out;
    }
};

// The kind is checked first: with kind and value both empty, the error is about the kind.
TEST_F(RulesTest, AddRuleRefusesBadKindsBeforeEmptyWords)
{
    struct Case {
        std::string_view kind, value, text, error;
    };
    // Kinds must match exactly, so a capital letter or a trailing blank is refused. Control
    // characters and the zero-width space U+200B count as blank, so a value made only of these has
    // no words.
    Case const cases[] = {
        { "", "", "", "Unknown kind of rule" },
        { "Note", "x", "x", "Unknown kind of rule" },
        { "priority ", "x", "x", "Unknown kind of rule" },
        { "ignore", "x", "x", "Unknown kind of rule" },
        { "note", " \t\x01\u200b ", "text", "A rule needs words" },
        { "priority", "a@b.c", "\n\r ", "A rule needs words" },
    };
    for (auto const& c : cases) {
        auto id = add_rule(database, c.kind, c.value, c.text);
        ASSERT_FALSE(id) << c.kind;
        EXPECT_EQ(id.error(), c.error) << c.kind;
    }
    // A refused rule must leave no row behind.
    EXPECT_TRUE(list_rules(database).empty());
}

// Addresses and domains become lower case, also beyond ASCII (É to é), and mute-jira values become
// upper case. A note keeps its case but has each run of blanks reduced to one space. The text is
// stored unchanged for these kinds.
TEST_F(RulesTest, AddRuleNormalisesTheValueByKind)
{
    struct Case {
        std::string_view kind, value, stored;
    };
    Case const cases[] = {
        { "priority", "  Boss@Example.COM ", "boss@example.com" },
        { "mute-jira", "ops", "OPS" },
        { "mute-jira", "straße", "STRASSE" }, // full mapping: one letter becomes two
        { "note", "Call   Anna\tFirst", "Call Anna First" },
        { "route-sender", "Lead@X.org|tasks", "lead@x.org|tasks" },
        { "ignore-sender", "NEWS@Shop.com", "news@shop.com" },
        { "ignore-domain", "ÉLAN.Example", "élan.example" },
    };
    for (auto const& c : cases)
        add(c.kind, c.value, "Some Text");
    std::vector<std::string> expected;
    for (auto const& c : cases)
        expected.emplace_back(c.stored);
    EXPECT_EQ(values(), expected);
    for (auto const& rule : list_rules(database))
        EXPECT_EQ(rule["text"], "Some Text");
}

// Compares the whole object, so an added, missing or renamed key fails the test. lastMatchAt is
// null until a match has been counted.
TEST_F(RulesTest, RuleObjectHasItsEightKeys)
{
    int64_t id = add("priority", "a@b.com", "Priority: a@b.com");
    auto rules = list_rules(database);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0],
        (json { { "id", id }, { "kind", "priority" }, { "value", "a@b.com" }, { "text", "Priority: a@b.com" },
            { "paused", false }, { "matches", 0 }, { "lastMatchAt", nullptr }, { "createdAt", start_ms } }));
}

// Sameness is judged by kind and normalised value, so the differences in case here do not make a
// new rule. Adding the rule again lifts the pause but keeps the id, first text, match count and
// creation time.
TEST_F(RulesTest, IdenticalRuleResumesThePausedOne)
{
    int64_t id = add("priority", "Boss@x.com", "first text");
    count_rule_match(database, id);
    set_rule_paused(database, id, true);
    // Moves the clock so that a rewritten createdAt would differ from start_ms.
    clock.advance_ms(5000);

    auto again = add_rule(database, "priority", "BOSS@X.COM", "second text");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, id);
    auto rules = list_rules(database);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]["paused"], false);
    EXPECT_EQ(rules[0]["text"], "first text");
    EXPECT_EQ(rules[0]["matches"], 1);
    EXPECT_EQ(rules[0]["createdAt"], start_ms);

    // Another kind with the same value is another rule.
    EXPECT_NE(add("ignore-sender", "boss@x.com"), id);
}

TEST_F(RulesTest, PauseDeleteAndCountChangeOnlyTheirRule)
{
    int64_t first = add("note", "one");
    int64_t second = add("note", "two");

    set_rule_paused(database, first, true);
    count_rule_match(database, second);
    // Separates the two matches in time, so lastMatchAt shows that the later one replaced the
    // earlier.
    clock.advance_ms(10);
    count_rule_match(database, second);
    // No rule has the id 999; pausing, counting or deleting it must do nothing and leave the two
    // real rules as they are.
    set_rule_paused(database, 999, true);
    count_rule_match(database, 999);
    delete_rule(database, 999);

    auto rules = list_rules(database);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0]["paused"], true);
    EXPECT_EQ(rules[0]["matches"], 0);
    EXPECT_EQ(rules[1]["paused"], false);
    EXPECT_EQ(rules[1]["matches"], 2);
    EXPECT_EQ(rules[1]["lastMatchAt"], start_ms + 10);

    set_rule_paused(database, first, false);
    EXPECT_EQ(list_rules(database)[0]["paused"], false);
    delete_rule(database, first);
    EXPECT_EQ(values(), std::vector<std::string> { "two" });
}

// A row with a column that cannot be read is left out, and the rows after it are still listed. Of
// the six rows, four drop out: a text in paused, a fraction in created_at, a text in last_match_at
// and a value that is not UTF-8.
TEST_F(RulesTest, ListRulesReadsOddRowsForgivingly)
{
    // SQLite lets a column hold values of other types, so such rows can be written with plain SQL.
    // This one has a whole number in paused and therefore stays readable.
    exec("INSERT INTO rules (kind, value, text, paused, created_at) VALUES ('note', 'two', 't', 2, 1)");
    exec("INSERT INTO rules (kind, value, text, paused, created_at) VALUES ('note', 'text', 't', 'yes', 1)");
    exec("INSERT INTO rules (kind, value, text, created_at) VALUES ('note', 'real', 't', 1.5)");
    exec("INSERT INTO rules (kind, value, text, last_match_at, created_at) VALUES ('note', 'bad', 't', 'x', "
         "1)");
    exec("INSERT INTO rules (kind, value, text, created_at) VALUES ('note', CAST(X'FF' AS TEXT), 't', 1)");
    exec("INSERT INTO rules (kind, value, text, created_at) VALUES ('note', 'fine', 't', 1)");
    auto rules = list_rules(database);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0]["value"], "two");
    EXPECT_EQ(rules[0]["paused"], false); // only exactly 1 is paused
    EXPECT_EQ(rules[1]["value"], "fine");
}

// The search must agree with list_rules on what paused means: 2 is not 1, so the rule is active
// and is found even though paused rules are not asked for.
TEST_F(RulesTest, PausedIgnoreSenderRuleStillActsWhenItsPausedValueIsNotOne)
{
    exec("INSERT INTO rules (kind, value, text, paused, created_at) VALUES ('ignore-sender', 'a@b.c', 't', "
         "2, 1)");
    EXPECT_TRUE(find_ignore_rule(database, "a@b.c", false));
}

// A sender rule compares the whole address without regard to case. A domain rule matches the
// domain itself or a subdomain after a dot, so mail.example.org matches example.org but
// badexample.org does not.
TEST_F(RulesTest, FindIgnoreRuleMatchesSendersAndDomains)
{
    int64_t sender = add("ignore-sender", "News@Shop.com");
    int64_t domain = add("ignore-domain", "example.org");
    add("priority", "boss@other.net");
    add("ignore-domain", "x"); // a one-letter domain must not catch "box"

    struct Case {
        std::string_view sender;
        std::optional<int64_t> rule;
    };
    Case const cases[] = {
        { "news@shop.com", sender },
        { "NEWS@SHOP.COM", sender },
        { " news@shop.com", std::nullopt }, // not trimmed
        { "someone@example.org", domain },
        { "someone@Mail.Example.ORG", domain },
        { "someone@badexample.org", std::nullopt },
        { "someone@example.org.evil.com", std::nullopt },
        { "a@b@example.org", domain }, // the domain follows the last "@"
        { "example.org", std::nullopt }, // no "@": no domain
        { "boss@other.net", std::nullopt },
        { "me@box", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        auto found = find_ignore_rule(database, c.sender, false);
        // Asserts that both sides agree on there being a rule, so c.rule can be dereferenced
        // whenever found holds a value.
        ASSERT_EQ(found.has_value(), c.rule.has_value()) << c.sender;
        if (found) {
            EXPECT_EQ((*found)["id"], *c.rule) << c.sender;
        }
    }
}

TEST_F(RulesTest, FindIgnoreRuleTakesTheSmallestIdAndPausedOnlyWhenAsked)
{
    int64_t paused = add("ignore-sender", "a@team.example.com");
    set_rule_paused(database, paused, true);
    int64_t domain = add("ignore-domain", "example.com");
    add("ignore-sender", "b@example.com");

    EXPECT_EQ((*find_ignore_rule(database, "a@team.example.com", true))["id"], paused);
    EXPECT_EQ((*find_ignore_rule(database, "a@team.example.com", false))["id"], domain);
    EXPECT_EQ((*find_ignore_rule(database, "b@example.com", false))["id"], domain);
    EXPECT_EQ(list_rules(database)[1]["matches"], 0); // finding is not acting
}

TEST_F(RulesTest, PrioritySenderTests)
{
    // The form of the value sets its reach: a full address matches that address, a leading "@"
    // matches a domain with its subdomains, and a plain word matches only a sender equal to it.
    add("priority", "boss@corp.com");
    add("priority", "@partner.io");
    add("priority", "Board"); // no "@": only the whole sender
    int64_t paused = add("priority", "@paused.com");
    set_rule_paused(database, paused, true);

    struct Case {
        std::string_view sender;
        bool priority;
    };
    Case const cases[] = {
        { "boss@corp.com", true },
        { "  BOSS@Corp.com\t", true }, // trimmed here, unlike the ignore test
        { "other@corp.com", false },
        { "anyone@partner.io", true },
        { "anyone@eu.partner.io", true },
        { "anyone@counterpartner.io", false },
        { "anyone@partner.io.fake", false },
        { "board", true },
        { "board@corp.com", false },
        { "x@paused.com", false },
        { "", false },
        { " \t ", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_priority_sender(database, c.sender, false), c.priority) << c.sender;
    // The last argument was false in each call above, so no match may have been counted.
    for (auto const& rule : list_rules(database))
        EXPECT_EQ(rule["matches"], 0);
}

TEST_F(RulesTest, PrioritySenderCountsOnlyTheDecidingRuleWhenAsked)
{
    int64_t first = add("priority", "@corp.com");
    add("priority", "boss@corp.com");
    // Moves the clock away from the creation time, so that lastMatchAt can be told apart from
    // createdAt.
    clock.set_now_ms(start_ms + 42);

    EXPECT_TRUE(is_priority_sender(database, "boss@corp.com", true));
    EXPECT_FALSE(is_priority_sender(database, "", true));
    EXPECT_FALSE(is_priority_sender(database, "x@else.com", true));
    auto rules = list_rules(database);
    EXPECT_EQ(rules[0]["id"], first);
    EXPECT_EQ(rules[0]["matches"], 1);
    EXPECT_EQ(rules[0]["lastMatchAt"], start_ms + 42);
    EXPECT_EQ(rules[1]["matches"], 0);
}

// The values hold a quote, which would end a SQL string literal, and "%" and "_", which are
// wildcards in LIKE. They must be stored and compared as ordinary characters.
TEST_F(RulesTest, QuotesAndWildcardsInRuleTextsMatchOnlyLiterally)
{
    int64_t quoted = add("ignore-sender", "o'brien%_@x.com", "Ignore mail from o'brien%_@x.com");
    // As a pattern this would catch shop.com; taken literally it matches only the domain "%.com"
    // and its subdomains.
    int64_t wild = add("ignore-domain", "%.com");
    add("priority", "@_x_.com");
    // The stored value has one backslash before the "%", the form of an escaped wildcard in a LIKE
    // pattern.
    add("priority", "a\\%@y.com");

    // A value that a LIKE pattern or a quote-built statement would confuse is another rule.
    int64_t lookalike = add("ignore-sender", "o'brienab@x.com");
    EXPECT_NE(lookalike, quoted);
    // Differs from the first rule only in case, so it returns that rule's id and the total stays
    // at five.
    EXPECT_EQ(add("ignore-sender", "O'Brien%_@X.com"), quoted);
    EXPECT_EQ(list_rules(database).size(), 5u);

    EXPECT_EQ((*find_ignore_rule(database, "o'brien%_@x.com", false))["id"], quoted);
    // As a pattern the first rule would also match this sender and win by its smaller id, so
    // finding the later rule proves a literal comparison.
    EXPECT_EQ((*find_ignore_rule(database, "o'brienab@x.com", false))["id"], lookalike);
    EXPECT_FALSE(find_ignore_rule(database, "o'brienabc@x.com", false));
    EXPECT_FALSE(find_ignore_rule(database, "me@shop.com", false));
    EXPECT_EQ((*find_ignore_rule(database, "me@sub.%.com", false))["id"], wild);

    EXPECT_TRUE(is_priority_sender(database, "me@_x_.com", false));
    EXPECT_FALSE(is_priority_sender(database, "me@axb.com", false));
    EXPECT_TRUE(is_priority_sender(database, "a\\%@y.com", false));
    EXPECT_FALSE(is_priority_sender(database, "ab@y.com", false));
    EXPECT_EQ(list_rules(database)[0]["text"], "Ignore mail from o'brien%_@x.com");
}

} // namespace
} // namespace zelvo
