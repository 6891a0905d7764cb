/*
 * Checks how parse_arguments turns a list of words into a FullRead, a MailOnlyRead or an OpenMail,
 * or into an error text. Each good case first asserts that there is a request, then takes the
 * expected kind out with std::get, which throws if the parser chose another kind. The bad cases
 * run through one parameterised test that compares the whole error text, so a change of wording
 * shows up here.
 */
#include "mailread/arguments.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace zelvo::mailread;

// The flags a full read cannot do without. -RepliesDays is left out because it is optional, and
// the bad cases below add their one mistake to this list.
std::vector<std::string> const full_read_args
    = { "-JiraDays", "7", "-JiraDomain", "acme.atlassian.net", "-DeliverablesDays", "10", "-DeliverablesFrom",
          "pmo@acme.example", "-DeliverablesSubject", "Deliverables" };

// Takes the first list by value, so the shared constant stays as it is. The order of the two lists
// decides whether the extra words come before or after.
std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> const& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(MailReadArguments, FullReadTakesItsValuesInAnyOrder)
{
    auto request = parse_arguments(with({ "-RepliesDays", "7" }, full_read_args));
    ASSERT_TRUE(request) << request.error();
    auto const& read = std::get<FullRead>(*request);
    EXPECT_EQ(read.jira_days, 7);
    EXPECT_EQ(read.jira_domain, "acme.atlassian.net");
    EXPECT_EQ(read.deliverables_days, 10);
    EXPECT_EQ(read.deliverables_from, "pmo@acme.example");
    EXPECT_EQ(read.deliverables_subject, "Deliverables");
    EXPECT_EQ(read.replies_days, 7);

    auto without_replies = parse_arguments(full_read_args);
    ASSERT_TRUE(without_replies) << without_replies.error();
    // A missing -RepliesDays stays an empty optional, which keeps "not asked for" apart from 0
    // days.
    EXPECT_FALSE(std::get<FullRead>(*without_replies).replies_days);
}

TEST(MailReadArguments, AValueIsTakenLiterallyEvenWhenItLooksLikeAFlag)
{
    // The word after a flag is used up as its value before it could be read as a flag. So
    // -MailOnly here is the domain and does not switch the kind of read, and -RepliesDays is the
    // subject.
    std::vector<std::string> args = { "-JiraDays", "7", "-JiraDomain", "-MailOnly", "-DeliverablesDays", "10",
        "-DeliverablesFrom", "-Open", "-DeliverablesSubject", "-RepliesDays" };
    auto request = parse_arguments(args);
    ASSERT_TRUE(request) << request.error();
    auto const& read = std::get<FullRead>(*request);
    EXPECT_EQ(read.jira_domain, "-MailOnly");
    EXPECT_EQ(read.deliverables_from, "-Open");
    EXPECT_EQ(read.deliverables_subject, "-RepliesDays");
    EXPECT_FALSE(read.replies_days);

    auto open = parse_arguments(std::vector<std::string> { "-Open", "-MessageId", "-EntryId" });
    ASSERT_TRUE(open) << open.error();
    EXPECT_EQ(std::get<OpenMail>(*open).message_id, "-EntryId");
    EXPECT_FALSE(std::get<OpenMail>(*open).entry_id);
}

TEST(MailReadArguments, MailOnlyReadAndOpen)
{
    auto mail = parse_arguments(std::vector<std::string> {
        "-MailOnly", "-MailSince", "2024-03-07T10:05:00.250Z", "-MailMax", "150" });
    ASSERT_TRUE(mail) << mail.error();
    // 10:05:00.250 is 300.25 seconds after 10:00:00 (1709805600), so the fraction survives as the
    // last 250 ms.
    EXPECT_EQ(std::get<MailOnlyRead>(*mail).since_ms, 1709805900250);
    EXPECT_EQ(std::get<MailOnlyRead>(*mail).max, 150);

    // Flag names match in any case, while values keep their case and inner spaces.
    auto open
        = parse_arguments(std::vector<std::string> { "-open", "-entryid", "00AB", "-MESSAGEID", "<a b@c>" });
    ASSERT_TRUE(open) << open.error();
    EXPECT_EQ(std::get<OpenMail>(*open).entry_id, "00AB");
    EXPECT_EQ(std::get<OpenMail>(*open).message_id, "<a b@c>");
}

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores.
struct BadCase {
    char const* name;
    std::vector<std::string> args;
    std::string error;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(BadCase const& c, std::ostream* out)
{
    *out << c.name;
}

class BadArguments : public testing::TestWithParam<BadCase> { };

TEST_P(BadArguments, AreRefusedWithTheReason)
{
    auto request = parse_arguments(GetParam().args);
    // Has to end the test on a good request, because error() may only be called when there is no
    // value.
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), GetParam().error);
}

// With no words at all the parser expects a full read, so its first flag is the missing one. A
// repeated flag is refused even with the same value. "-1" is taken as the value and then fails the
// range, and an empty -MailSince counts as given but is not a time. 100001 is one above the limit.
INSTANTIATE_TEST_SUITE_P(MailRead, BadArguments,
    testing::Values(BadCase { "nothing", {}, "-JiraDays is missing" },
        BadCase { "unknown_flag", with(full_read_args, { "-Verbose" }), "unknown argument \"-Verbose\"" },
        BadCase { "stray_word", with(full_read_args, { "extra" }), "unknown argument \"extra\"" },
        BadCase {
            "flag_without_value", with(full_read_args, { "-RepliesDays" }), "-RepliesDays needs a value" },
        BadCase { "flag_twice", with(full_read_args, { "-JiraDays", "7" }), "-JiraDays is given twice" },
        BadCase { "days_not_a_number", with({ "-RepliesDays", "7d" }, full_read_args),
            "-RepliesDays takes a whole number from 0 to 36500" },
        BadCase { "negative_days", with({ "-RepliesDays", "-1" }, full_read_args),
            "-RepliesDays takes a whole number from 0 to 36500" },
        BadCase { "full_read_flag_in_mail_only_read",
            { "-MailOnly", "-MailSince", "2024-03-07T10:05:00Z", "-MailMax", "5", "-JiraDays", "7" },
            "-JiraDays does not go with this read" },
        BadCase { "mail_only_without_since", { "-MailOnly", "-MailMax", "150" }, "-MailSince is missing" },
        BadCase { "since_not_a_time", { "-MailOnly", "-MailSince", "yesterday", "-MailMax", "150" },
            "-MailSince takes an RFC 3339 time" },
        BadCase { "empty_since", { "-MailOnly", "-MailSince", "", "-MailMax", "150" },
            "-MailSince takes an RFC 3339 time" },
        BadCase { "max_too_large",
            { "-MailOnly", "-MailSince", "2024-03-07T10:05:00Z", "-MailMax", "100001" },
            "-MailMax takes a whole number from 0 to 100000" },
        BadCase { "open_with_read_flags", { "-Open", "-EntryId", "00", "-MailMax", "1" },
            "-MailMax does not go with this read" }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
