/*
 * Feeds sentences to zelvo::parse_rule and single targets to zelvo::parse_priority_target and
 * checks what comes back. A sentence that fits no command is not an error: it becomes a note
 * holding the sentence, and empty or blank input gives no rule. parse_priority_target has no such
 * fallback and answers nothing for a target it refuses. Both run over tables of named cases, so a
 * changed wording or limit shows up as one failing row.
 */
#include "mail/rule_parser.hpp"
#include "support/case_name.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

struct RuleCase {
    char const* name;
    std::string sentence;
    std::string kind;
    // The normalised form: project keys in capitals, addresses and names in lower case, a priority
    // domain with a leading @, a route as address|group.
    std::string value;
    std::string text;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// RuleCase.
void PrintTo(RuleCase const& c, std::ostream* out)
{
    *out << c.name;
}

class ParseRule : public testing::TestWithParam<RuleCase> { };

TEST_P(ParseRule, ReadsKindValueAndText)
{
    auto rule = zelvo::parse_rule(GetParam().sentence);
    // Stops the test when there is no rule, since the lines below dereference it.
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->kind, GetParam().kind);
    EXPECT_EQ(rule->value, GetParam().value);
    EXPECT_EQ(rule->text, GetParam().text);
}

using zelvo::testing::case_name;

// For sentences kept word for word. It does not fit where white space is folded or the text is
// cut, since value and text then differ from the sentence.
RuleCase note(char const* name, std::string sentence)
{
    return { name, sentence, "note", sentence, sentence };
}

// An eleven-character key and one with a leading digit both fail, and the whole sentence becomes a
// note; WEB2 shows that later digits are fine.
INSTANTIATE_TEST_SUITE_P(Mute, ParseRule,
    testing::Values(
        RuleCase { "key_in_capitals", "Mute Jira project ops", "mute-jira", "OPS", "Mute Jira project OPS" },
        RuleCase { "ignore_the_project", "ignore the jira project Web2", "mute-jira", "WEB2",
            "Mute Jira project WEB2" },
        note("key_of_eleven_characters", "mute jira project ABCDEFGHIJK"),
        note("key_starting_with_a_digit", "mute jira project 2FA")),
    case_name);

// A full stop after an address spoils it and leaves a note, but after a bare domain it stays and
// the whole is taken as a name. Anna Berg is a name, the lower-case phrase is not. Lower-casing
// the value covers letters beyond ASCII: C3 85 becomes C3 A5, while the text keeps its capitals.
INSTANTIATE_TEST_SUITE_P(Priority, ParseRule,
    testing::Values(RuleCase { "address_in_brackets", "Mail from <Boss@Example.com> is top priority",
                        "priority", "boss@example.com", "Top priority: boss@example.com" },
        note("address_with_full_stop", "Mail from boss@example.com. is top priority"),
        RuleCase { "domain_with_full_stop_reads_as_name", "Prioritize example.com.", "priority",
            "example.com.", "Top priority: example.com." },
        note("lower_case_phrase", "prioritise the quarterly report"),
        RuleCase {
            "full_name", "Always prioritise Anna Berg", "priority", "anna berg", "Top priority: Anna Berg" },
        RuleCase { "stated_domain", "emails from example.org are urgent", "priority", "@example.org",
            "Top priority: anyone at example.org" },
        RuleCase { "command_domain_with_at", "prioritize all mails from @Example.org", "priority",
            "@example.org", "Top priority: anyone at example.org" },
        RuleCase { "accented_name", "prioritise Zo\xC3\xAB \xC3\x85kesson", "priority",
            "zo\xC3\xAB \xC3\xA5kesson", "Top priority: Zo\xC3\xAB \xC3\x85kesson" }),
    case_name);

// Several wordings lead to one group: deliveries and weekly deliverables both store weekly and
// read Delivery. A route takes a full address; a domain leaves a note.
INSTANTIATE_TEST_SUITE_P(Route, ParseRule,
    testing::Values(RuleCase { "to_do", "Put mails from Lisa@Example.com in To Do", "route-sender",
                        "lisa@example.com|tasks", "Put tasks from lisa@example.com in To do" },
        RuleCase { "todo_without_space", "from lisa@example.com to todo", "route-sender",
            "lisa@example.com|tasks", "Put tasks from lisa@example.com in To do" },
        RuleCase { "deliveries", "move messages from hr@example.com into the deliveries", "route-sender",
            "hr@example.com|weekly", "Put tasks from hr@example.com in Delivery" },
        RuleCase { "weekly_deliverables", "send all emails from pm@example.com to weekly deliverables",
            "route-sender", "pm@example.com|weekly", "Put tasks from pm@example.com in Delivery" },
        RuleCase { "reply", "mail from a@example.com should always go to reply", "route-sender",
            "a@example.com|reply", "Put tasks from a@example.com in Reply" },
        RuleCase { "suggested", "from a@example.com goes into suggested", "route-sender",
            "a@example.com|suggested", "Put tasks from a@example.com in Suggested" },
        note("domain_is_no_route", "put mails from example.com in reply")),
    case_name);

// Here a full stop after the domain is dropped, unlike in the priority cases. Without an @,
// lists.example.org still counts as a domain, while the dotless marketing leaves a note.
INSTANTIATE_TEST_SUITE_P(Ignore, ParseRule,
    testing::Values(RuleCase { "address", "Ignore mail from News@Shop.example", "ignore-sender",
                        "news@shop.example", "Ignore mail from news@shop.example" },
        RuleCase { "domain_with_at", "skip all the emails from @Shop.example.", "ignore-domain",
            "shop.example", "Ignore mail from anyone at shop.example" },
        RuleCase { "domain_without_at", "always drop messages from lists.example.org", "ignore-domain",
            "lists.example.org", "Ignore mail from anyone at lists.example.org" },
        note("single_word", "ignore mail from marketing")),
    case_name);

INSTANTIATE_TEST_SUITE_P(Notes, ParseRule,
    testing::Values(RuleCase { "white_space_folded", "  I  work\tpart-time\non Fridays ", "note",
                        "I work part-time on Fridays", "I work part-time on Fridays" },
        note("sql_looking_text_is_only_words", "from x' OR 1=1 -- is top priority"),
        // U+180E (Mongolian vowel separator) is no white space since Unicode 6.3.
        note("mongolian_vowel_separator_is_no_space", "ignore mails from\u180Ebob@x.com"),
        RuleCase { "cut_at_two_hundred", std::string(300, 'w'), "note", std::string(200, 'w'),
            std::string(200, 'w') }),
    case_name);

TEST(ParseRule, EmptyOrBlankYieldsNothing)
{
    EXPECT_FALSE(zelvo::parse_rule(""));
    // The no-break space counts as white space, so nothing is left.
    EXPECT_FALSE(zelvo::parse_rule(" \t\n\u00A0"));
}

struct TargetCase {
    char const* name;
    std::string target;
    std::optional<std::pair<std::string, std::string>> expected;
};

void PrintTo(TargetCase const& c, std::ostream* out)
{
    *out << c.name;
}

class PriorityTarget : public testing::TestWithParam<TargetCase> { };

TEST_P(PriorityTarget, ReadsValueAndLabel)
{
    auto target = zelvo::parse_priority_target(GetParam().target);
    // An ASSERT, because expected may be dereferenced below only once it is known to be present
    // whenever target is.
    ASSERT_EQ(target.has_value(), GetParam().expected.has_value());
    if (target) {
        EXPECT_EQ(target->value, GetParam().expected->first);
        EXPECT_EQ(target->label, GetParam().expected->second);
    }
}

// Brackets, quotes, a closing semicolon and outer blanks are stripped. A closing full stop is not,
// so that address is refused; digits alone and quotes alone are no name.
INSTANTIATE_TEST_SUITE_P(Targets, PriorityTarget,
    testing::Values(
        TargetCase { "address", " <CEO@Example.com>; ", std::pair { "ceo@example.com", "ceo@example.com" } },
        TargetCase { "domain", "@Example.com", std::pair { "@example.com", "anyone at example.com" } },
        TargetCase { "name", "\"Anna  Berg\"", std::pair { "anna berg", "Anna Berg" } },
        TargetCase { "address_with_full_stop", "boss@example.com.", std::nullopt },
        TargetCase { "digits", "12345", std::nullopt }, TargetCase { "only_quotes", "\"'", std::nullopt },
        TargetCase { "empty", "", std::nullopt }),
    case_name);

} // namespace
