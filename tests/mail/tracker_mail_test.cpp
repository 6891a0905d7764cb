// The tracker's notification mail grouped per issue, with waves of changes
// in one project as one item, and what "jiraSeen" remembers.

#include "mail/tracker_mail.hpp"
#include "text/rfc3339.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// The current time is handed to each group_jira_mails call, so ages and windows in these tests do
// not depend on the machine's clock.
constexpr int64_t now = 1'709'805'600'000; // 2024-03-07T10:00:00Z
constexpr char const* site = "acme.atlassian.net";

// Builds one mail in the JSON shape the grouping reads. Links default to an empty array, so a test
// that passes none leaves the subject as the only place for a key.
json mail(std::string const& id, std::string const& subject, int64_t at, json links = json::array())
{
    return { { "id", id }, { "subject", subject }, { "receivedAt", rfc3339_utc(at) },
        { "links", std::move(links) } };
}

std::vector<std::pair<std::string, std::string>> ids_and_titles(std::vector<SourceItem> const& items)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& item : items)
        out.emplace_back(item.source_id.value_or(""), item.title);
    return out;
}

// Six mails, three issues. Mail 1's link is on another host, so ABC-1 comes from its subject. Mail
// 2's link gives DEF-22: the number 7 beside it is skipped and the query after the key is cut off.
// Mail 3's link ends in a slash after the key and does not count, so the subject gives GHI-3. Mail
// 4's link is http, not https, and its subject has no key. Mails 5 and 6 carry a key in the
// subject but are still left out.
TEST(TrackerMail, KeysComeFromTheSitesBrowseLinksElseTheSubject)
{
    json seen = json::object();
    auto items = group_jira_mails(
        json {
            mail("1", "[JIRA] (ABC-1) From subject", now - 5000, { "https://other.example/browse/XYZ-9" }),
            mail("2", "Update", now - 4000, { 7, "https://acme.atlassian.net/browse/DEF-22?x=1" }),
            mail("3", "Trailing (GHI-3)", now - 3000, { "https://acme.atlassian.net/browse/JKL-4/" }),
            mail("4", "No key", now - 2000, { "http://acme.atlassian.net/browse/MNO-5" }),
            mail("5", "Weekly update (ABC-7)", now - 1000),
            mail("6", "Lee invited you (ABC-8)", now - 500),
        },
        site, seen, now);
    EXPECT_EQ(ids_and_titles(items),
        (std::vector<std::pair<std::string, std::string>> { { "ABC-1", "ABC-1 From subject" },
            { "DEF-22", "DEF-22 Update" }, { "GHI-3", "GHI-3 Trailing" } }));
    // The address is built from the site and the key; mail 1's own link points to another host.
    EXPECT_EQ(items[0].url, "https://acme.atlassian.net/browse/ABC-1");
    EXPECT_EQ(items[0].group, "suggested");
    EXPECT_EQ(items[0].source, "jira");
    // Only mails that became an issue are remembered, here 1, 2 and 3.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen.contains("5"));
}

TEST(TrackerMail, TitlesLoseTheirPrefixesTagAndKey)
{
    json seen = json::object();
    // A lone mail is wrapped with json::array because compilers differ on whether a braced json
    // with one json value is an array or a copy of that value.
    auto items = group_jira_mails(
        json::array({ mail("1", "RE: FW: [JIRA] (ABC-12) Fix   login", now) }), site, seen, now);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "ABC-12 Fix login");
    // The tag is matched in lower case too. Nothing is left after the key and its colon, so the
    // key alone is the title.
    items = group_jira_mails(json::array({ mail("2", "[jira] (ABC-13):", now) }), site, seen, now);
    EXPECT_EQ(items[0].title, "ABC-13");
}

// ABC-1 has three mails. The one at now - 1000 is the latest, so its text stays the title although
// older ABC-1 mails follow it in the list. Those do not move the issue either: ABC-1 keeps its
// place ahead of XYZ-2.
TEST(TrackerMail, OneItemPerIssueTitledAfterItsLatestMailAtItsFirstPlace)
{
    json seen = json::object();
    auto items = group_jira_mails(
        json { mail("1", "(ABC-1) third", now - 1000), mail("2", "(XYZ-2) other", now - 5000),
            mail("3", "(ABC-1) first", now - 9000), mail("4", "(ABC-1) second", now - 2000) },
        site, seen, now);
    EXPECT_EQ(ids_and_titles(items),
        (std::vector<std::pair<std::string, std::string>> {
            { "ABC-1", "ABC-1 third" }, { "XYZ-2", "XYZ-2 other" } }));
}

// One mail per issue, a minute apart, with ids such as "ABC-m1". Mail i arrives i minutes after
// the given time, so a wave of 11 from 1 spans ten minutes.
json wave(std::string const& project, int from, int count, int64_t at)
{
    json mails = json::array();
    for (int i = from; i < from + count; ++i)
        mails.push_back(mail(
            fmt::format("{}-m{}", project, i), fmt::format("({}-{}) change", project, i), at + i * 60'000));
    return mails;
}

TEST(TrackerMail, ElevenIssuesInHalfAnHourAreOneBurstTenAreNot)
{
    json seen = json::object();
    auto items = group_jira_mails(wave("ABC", 1, 11, now - 3'600'000), site, seen, now);
    ASSERT_EQ(items.size(), 1u);
    // The id is made of the project and the burst's first mail, so it stays the same when later
    // mails join.
    EXPECT_EQ(items[0].source_id, "burst:ABC:ABC-m1");
    EXPECT_EQ(items[0].title, "ABC: 11 Jira tickets updated at once");
    EXPECT_EQ(items[0].reason, "Many tickets from one project at once");
    // The keys are sorted as text, which puts ABC-10 and ABC-11 before ABC-2. Spaces and commas
    // are percent-encoded.
    EXPECT_EQ(items[0].url,
        "https://acme.atlassian.net/issues/"
        "?jql=key%20in%20(ABC-1%2CABC-10%2CABC-11%2CABC-2%2CABC-3%2CABC-4%2CABC-5%2C"
        "ABC-6%2CABC-7%2CABC-8%2CABC-9)%20ORDER%20BY%20updated%20DESC");

    json fewer = json::object();
    EXPECT_EQ(group_jira_mails(wave("DEF", 1, 10, now - 3'600'000), site, fewer, now).size(), 10u);
    // Ten mails stay below the limit and are remembered without a burst. The next test builds on
    // that.
    for (auto const& [id, entry] : fewer.items())
        EXPECT_EQ(entry["burst"], nullptr) << id;
}

TEST(TrackerMail, LaterMailsJoinARememberedBurstAndRememberedLoneMailsStayIssues)
{
    json seen = json::object();
    (void)group_jira_mails(wave("ABC", 1, 11, now - 3'600'000), site, seen, now);
    (void)group_jira_mails(wave("DEF", 1, 10, now - 3'600'000), site, seen, now);
    // The second read repeats the mails already in "jiraSeen" and adds one new mail to each
    // project.
    json next = wave("ABC", 1, 11, now - 3'600'000);
    next.insert(next.end(), { mail("late", "(ABC-12) late", now - 3'600'000 + 20 * 60'000) });
    json def = wave("DEF", 1, 10, now - 3'600'000);
    next.insert(next.end(), def.begin(), def.end());
    // One minute after DEF-10, so eleven DEF issues now lie within half an hour. The ten were
    // already settled as single issues, so only the new mail gets a burst, named after itself.
    next.push_back(mail("def-new", "(DEF-11) new", now - 3'600'000 + 11 * 60'000));
    auto items = group_jira_mails(next, site, seen, now);
    EXPECT_EQ(seen["late"]["burst"], "ABC-m1");
    EXPECT_EQ(seen["def-new"]["burst"], "def-new");
    std::vector<std::string> ids;
    for (auto const& item : items)
        ids.push_back(item.source_id.value_or(""));
    // The remembered DEF mails keep no burst: ten issue items, and the new one's burst of one.
    EXPECT_EQ(ids.size(), 12u);
    // The count covers the remembered members too: 11 from the first read and the late one.
    EXPECT_EQ(items[0].title, "ABC: 12 Jira tickets updated at once");
    EXPECT_EQ(ids.back(), "burst:DEF:def-new");
}

TEST(TrackerMail, OldMembersAreForgottenAndUnreadableTimesAreTakenAgain)
{
    // The limit is ten days, 864,000,000 ms. An entry exactly that old is dropped and one a
    // millisecond younger is kept. The two malformed entries are dropped without an error.
    json seen = { { "old", { { "key", "ABC-1" }, { "project", "ABC" }, { "at", now - 864'000'000 } } },
        { "kept", { { "key", "ABC-2" }, { "project", "ABC" }, { "at", now - 863'999'999 } } }, { "odd", 7 },
        { "float", { { "at", 1.5 } } } };
    // Forgetting happens even when no mail came in, and a remembered entry alone makes no item.
    auto items = group_jira_mails(json::array(), site, seen, now);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen.contains("kept"));

    // Without an id, the subject and the time text joined by "|" serve as one. The unreadable time
    // is remembered as 0, far past the ten days, yet the same mail still gives its item on the
    // next read.
    json bad = json { { { "subject", "(ABC-3) no time" }, { "receivedAt", "soon" } } };
    EXPECT_EQ(group_jira_mails(bad, site, seen, now).size(), 1u);
    EXPECT_EQ(seen["(ABC-3) no time|soon"]["at"], 0);
    EXPECT_EQ(group_jira_mails(bad, site, seen, now).size(), 1u);
}

TEST(TrackerMail, WithoutASiteKeysComeFromSubjectsAndLinksAreNull)
{
    json seen = json::object();
    // With an empty site no browse link counts, so mail 1 has no key and drops out. Mail 2 keeps
    // its subject's key but gets no address.
    auto items
        = group_jira_mails(json { mail("1", "Update", now, { "https://acme.atlassian.net/browse/ABC-1" }),
                               mail("2", "(ABC-2) x", now) },
            "", seen, now);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].source_id, "ABC-2");
    EXPECT_EQ(items[0].url, std::nullopt);
}

} // namespace
} // namespace zelvo::testing
