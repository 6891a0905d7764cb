// The four mail sources over one pipeline: what each fetch answers, the mail
// handed to the AI reader, the shared read and the status each shows.

#include "mail/mail_source.hpp"
#include "mail_fixture.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

class MailSources : public ::testing::Test {
protected:
    MailFixture f;
};

TEST_F(MailSources, IdsAndLabels)
{
    // The name a source is fetched by need not be its id: "jira-mail" has the id "jira".
    EXPECT_EQ(f.source("jira-mail").id(), "jira");
    EXPECT_EQ(f.source("jira-mail").label(), "Jira");
    EXPECT_EQ(f.source("outlook").label(), "Maildir");
    EXPECT_EQ(f.source("deliverables").label(), "Deliverables email");
    EXPECT_EQ(f.source("mail").label(), "Mail read by Claude");
    EXPECT_EQ(f.source("other").label(), "Mail read by Claude");
    EXPECT_TRUE(f.source("outlook").is_ready());
}

json reader_mail(std::string const& id, std::string const& from, std::string const& subject = "Hi")
{
    return { { "id", id }, { "from", from }, { "subject", subject } };
}

TEST_F(MailSources, NewMailSkipsTheDeliverablesMailFlaggedMailAndTheTrackersOwn)
{
    // 10:00:00.123 UTC in milliseconds since 1970; the odd 123 shows that -MailSince keeps the
    // milliseconds.
    f.mail_since = 1'709'805'600'123;
    // Nine mails, of which three may reach the reader. Ids that are no strings and entries that
    // are no objects are passed over without failing the fetch.
    f.answer = json { { "ok", true }, { "mailFull", true },
        { "flagged", { { { "id", "<flagged>" } }, 3, { { "id", 4 } } } },
        { "mail",
            { reader_mail("<a>", "dana@acme.example"), reader_mail("<flagged>", "dana@acme.example"),
                reader_mail("<deliv>", "PMO@ACME.example", "Weekly DELIVERABLES"),
                reader_mail("<lunch>", "pmo@acme.example", "Lunch"),
                reader_mail("<jira>", "jira@Acme.Atlassian.Net"),
                reader_mail("<sub>", "jira@mail.acme.atlassian.net"), reader_mail("", "x@y.example"),
                json { { "from", "x@y.example" } }, 7 } } };
    auto source = f.source("mail");
    auto outcome = source.fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(f.last_args,
        (std::vector<std::string> {
            "-MailOnly", "-MailSince", "2024-03-07T10:00:00.123Z", "-MailMax", "150" }));
    std::vector<std::string> ids;
    for (auto const& mail : *outcome->mail)
        ids.push_back(mail["id"]);
    // <deliv> goes because sender and subject both match whatever their case, while <lunch> from
    // the same sender stays. <jira> goes because its host equals the tracker's; <sub> stays
    // because a subdomain is not the same host. The mails with an empty or absent id are dropped
    // as well.
    EXPECT_EQ(ids, (std::vector<std::string> { "<a>", "<lunch>", "<sub>" }));
    EXPECT_EQ(outcome->note, "3 new mails");
    EXPECT_TRUE(outcome->mail_full);
    EXPECT_TRUE(outcome->items.empty());

    // With the flagged-mail source off, flagged mail goes to the reader too.
    f.outlook_on = false;
    source.force_fetch();
    f.clock.advance_ms(1);
    // <flagged> now joins <a>, <lunch> and <sub>; the other filters still hold.
    EXPECT_EQ(source.fetch()->mail->size(), 4u);
}

TEST_F(MailSources, NoMailListIsZeroNewMailsAndNoSinceIsNow)
{
    f.answer = json { { "ok", true }, { "mail", { reader_mail("<a>", "a@b.example") } } };
    auto outcome = f.source("mail").fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->note, "1 new mail");
    // Index 2 is the value after -MailSince. With no mail_since set it is the time on the
    // fixture's clock.
    EXPECT_EQ(f.last_args[2], "2024-03-07T10:00:00.000Z");
    EXPECT_FALSE(outcome->mail_full);
    // Helper output is reused for just under 20 seconds, so the changed answer is seen only after
    // this step.
    f.clock.advance_ms(20'000);
    f.answer = json { { "ok", true } };
    outcome = f.source("mail").fetch();
    // An answer without a mail list still has to give a list, an empty one, so both the outcome
    // and its mail are checked before the dereference.
    ASSERT_TRUE(outcome && outcome->mail);
    EXPECT_TRUE(outcome->mail->empty());
    EXPECT_EQ(outcome->note, "0 new mails");
}

// The clock stands still between the three fetches, so the first one's output serves the other two
// and the helper runs once.
TEST_F(MailSources, TheThreeFullReadSourcesShareOneRun)
{
    f.answer = json { { "ok", true }, { "flagged", json::array() }, { "jira", json::array() } };
    ASSERT_TRUE(f.source("outlook").fetch());
    ASSERT_TRUE(f.source("deliverables").fetch());
    auto jira = f.source("jira-mail").fetch();
    ASSERT_TRUE(jira);
    EXPECT_EQ(jira->note, "No Jira emails this week: turn on Jira email notifications");
    EXPECT_EQ(f.runs, 1);
}

TEST_F(MailSources, TrackerMailIsGroupedUnderTheSeenCallback)
{
    json mails = json::array();
    // i % 3 + 1 spreads the twelve mails over ABC-1, ABC-2 and ABC-3, four mails each, hence three
    // items below.
    for (int i = 0; i < 12; ++i)
        mails.push_back(
            { { "id", std::to_string(i) }, { "subject", "(ABC-" + std::to_string(i % 3 + 1) + ") x" },
                { "receivedAt", "2024-03-07T09:00:00Z" } });
    f.answer = json { { "ok", true }, { "jira", mails } };
    auto outcome = f.source("jira-mail").fetch();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->items.size(), 3u);
    EXPECT_EQ(outcome->note, "3 from 12 Jira mails this week");
    // Each mail is recorded, also those that end up in the same item.
    EXPECT_EQ(f.jira_seen.size(), 12u);
    EXPECT_EQ(f.source("jira-mail").status().detail, "3 from 12 Jira mails this week");
}

TEST_F(MailSources, StatusFollowsReadsAndTheSourcesOwnErrors)
{
    auto outlook = f.source("outlook");
    auto deliverables = f.source("deliverables");
    EXPECT_EQ(outlook.status(),
        (ConnectorStatus { ConnectorState::ready, "Reads your Maildir on this computer", std::nullopt, true,
            false, std::nullopt }));

    // One answer, two results: the flagged list is good, while the deliverables mail has no table
    // to find a column in.
    f.answer = json { { "ok", true }, { "flagged", { { { "id", "<f>" } } } },
        { "deliverables", { { "id", "<d>" }, { "html", "<p>no table</p>" } } } };
    ASSERT_TRUE(outlook.fetch());
    auto failed = deliverables.fetch();
    EXPECT_EQ(failed,
        std::unexpected(SourceError {
            FailureKind::retry_later, "No \"Robin\" column in the newest Deliverables email" }));
    EXPECT_EQ(outlook.status(),
        (ConnectorStatus {
            ConnectorState::connected, "1 flagged mail", std::nullopt, true, false, std::nullopt }));
    EXPECT_EQ(deliverables.status().state, ConnectorState::error);
    EXPECT_EQ(deliverables.status().detail, "No \"Robin\" column in the newest Deliverables email");

    // A failed read shows on all three full-read sources; the old text comes back after it.
    f.clock.advance_ms(20'000);
    f.answer = json { { "ok", false }, { "error", "outlook-not-running" } };
    EXPECT_FALSE(outlook.fetch());
    for (auto* source : { &outlook, &deliverables }) {
        EXPECT_EQ(source->status().state, ConnectorState::error);
        EXPECT_EQ(source->status().detail, "Set up your Maildir to sync");
    }
    EXPECT_EQ(f.source("jira-mail").status().detail, "Set up your Maildir to sync");
    // This source does not take part in the full read, so the failure there leaves its status
    // alone.
    EXPECT_EQ(f.source("mail").status().state, ConnectorState::ready);

    f.clock.advance_ms(20'000);
    f.answer = json { { "ok", true }, { "flagged", json::array() } };
    ASSERT_TRUE(outlook.fetch());
    EXPECT_EQ(outlook.status().detail, "0 flagged mails");
    // Deliverables was not fetched again. The good shared read only lifts the shared error, and
    // the source's own last error shows once more.
    EXPECT_EQ(deliverables.status().detail, "No \"Robin\" column in the newest Deliverables email");
}

} // namespace
} // namespace zelvo::testing
