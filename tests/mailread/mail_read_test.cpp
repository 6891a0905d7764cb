/*
 * Calls answer_request directly on a shared fixture store and checks the JSON it gives for full
 * reads, mail-only reads and opening a mail. The store comes with its own "now", which is passed
 * along so that the ages of its mails stay fixed. Tests name mails by short keys that fixture_id
 * turns into message ids. Opening goes through a function argument, so a test can record or refuse
 * it without a desktop. One table of cases, checked against a single replies scan, covers how
 * single messages are decoded.
 */
#include "maildir_fixture_support.hpp"
#include "mailread/mail_read.hpp"
#include "mailread/rfc3339.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zelvo::mailread;
using zelvo::testing::fixture_id;
using zelvo::testing::fixture_store;
using Json = nlohmann::json;

constexpr int64_t hour = 3'600'000;
constexpr int64_t day = 24 * hour;

// The read most tests start from, changing one field at a time. The last field is empty, so the
// replies scan runs only where a test asks for it.
FullRead standard_read()
{
    return { 7, "acme.atlassian.net", 10, "pmo@acme.example", "Deliverables", std::nullopt };
}

// The default opener. It fails the test when called, so every read that uses it also checks that
// reading opens nothing.
MailOpener const refuse_to_open = [](std::filesystem::path const&) -> std::expected<void, std::string> {
    ADD_FAILURE() << "nothing should be opened";
    return {};
};

// Uses the store's own time and not the clock, so a mail built as 20 hours old is 20 hours old in
// each run.
Json answer(MailRequest const& request, MailOpener const& open = refuse_to_open)
{
    auto const& store = fixture_store();
    return answer_request(store.root, request, store.now_ms, open);
}

// Keeps the order of the list, which lets a test compare order and content at once.
std::vector<std::string> ids(Json const& list)
{
    std::vector<std::string> found;
    for (auto const& mail : list)
        found.push_back(mail.at("id").get<std::string>());
    return found;
}

// Gives back a reference into the list, so the list has to outlive it. A missing id fails the test
// and returns a static null, since a reference needs something to refer to.
Json const& by_id(Json const& list, std::string const& id)
{
    static Json const none;
    for (auto const& mail : list) {
        if (mail.at("id") == id)
            return mail;
    }
    ADD_FAILURE() << id << " is not in the list";
    return none;
}

std::vector<std::string> keys(std::initializer_list<char const*> names)
{
    std::vector<std::string> found;
    for (char const* name : names)
        found.push_back(fixture_id(name));
    return found;
}

TEST(MailReadFull, FlaggedMailOfEveryReadFolderNewestFirst)
{
    Json read = answer(standard_read());
    ASSERT_EQ(read.at("ok"), true) << read;
    // The trashed mail and the one in the Trash folder are not the user's to do.
    EXPECT_EQ(ids(read.at("flagged")), keys({ "attachment", "old-flagged" }));
    Json const& flagged = read.at("flagged")[0];
    EXPECT_EQ(flagged.at("flagged"), true);
    EXPECT_EQ(flagged.at("subject"), "Report");
    EXPECT_TRUE(flagged.at("entryId").is_string());
    // A body here would mean that whole messages were read for this list.
    EXPECT_FALSE(flagged.contains("body")) << "flagged mail is read from its headers alone";
}

TEST(MailReadFull, TrackerMailFromTheSiteItselfWithItsLinks)
{
    Json read = answer(standard_read());
    ASSERT_EQ(ids(read.at("jira")), keys({ "jira-1" })) << "nine days old, or from a subdomain: left out";
    EXPECT_EQ(read.at("jira")[0].at("links"),
        Json({ "https://acme.atlassian.net/browse/ABC-12?atlOrigin=x&src=mail",
            "https://acme.atlassian.net/browse/ABC-12" }));

    // An empty domain matches no mail, not every mail, and the answer is still an array.
    FullRead no_site = standard_read();
    no_site.jira_domain = "";
    EXPECT_EQ(answer(no_site).at("jira"), Json::array());
}

TEST(MailReadFull, TheNewestDeliverablesMailWithinItsDaysWithItsHtml)
{
    Json read = answer(standard_read());
    Json const& deliverables = read.at("deliverables");
    EXPECT_EQ(deliverables.at("id"), fixture_id("deliv-new"));
    // The address keeps the case it was written in, although the request asked for it in lower
    // case.
    EXPECT_EQ(deliverables.at("from"), "PMO@Acme.Example");
    EXPECT_NE(deliverables.at("html").get<std::string>().find("Week 10 plan<br>details"), std::string::npos);
    EXPECT_FALSE(read.contains("replies"));
    EXPECT_FALSE(read.contains("sentInThread"));

    // "deliv-new" is older than two days, so the shorter range finds nothing and the field is
    // null, not missing.
    FullRead shorter = standard_read();
    shorter.deliverables_days = 2;
    EXPECT_TRUE(answer(shorter).at("deliverables").is_null());
    // The subject is matched without regard to case, and another subject picks another mail from
    // the same sender.
    FullRead lunch = standard_read();
    lunch.deliverables_subject = "LUNCH";
    EXPECT_EQ(answer(lunch).at("deliverables").at("id"), fixture_id("deliv-lunch"));
    // An empty sender, like an empty domain, matches nothing.
    FullRead no_sender = standard_read();
    no_sender.deliverables_from = "";
    EXPECT_TRUE(answer(no_sender).at("deliverables").is_null());
}

TEST(MailReadFull, RepliesScanListsTheReceivedMailOfItsDaysOldestFirst)
{
    FullRead asked = standard_read();
    asked.replies_days = 7;
    Json read = answer(asked);
    Json const& replies = read.at("replies");
    auto const listed = ids(replies);
    for (char const* key :
        { "thread-root", "thread-reply2", "alt-ask", "work-folder", "odd-folder", "deliv-new" })
        EXPECT_NE(std::ranges::find(listed, fixture_id(key)), listed.end()) << key;
    // Sent mail, drafts, binned mail and mail past the seven days stay out, even when it is
    // flagged or belongs to a listed thread.
    for (char const* key : { "thread-sent", "sent-newest", "draft", "in-trash", "trashed", "jira-old",
             "deliv-out", "old-flagged" })
        EXPECT_EQ(std::ranges::find(listed, fixture_id(key)), listed.end()) << key;
    // The times are UTC texts of one format, so comparing them as text compares them as times.
    EXPECT_TRUE(std::ranges::is_sorted(replies, {}, [](Json const& mail) { return mail.at("receivedAt"); }));
    // "inbox" is the word for received mail in other folders too: "work-folder" and "odd-folder"
    // are in this list.
    for (auto const& mail : replies)
        EXPECT_EQ(mail.at("folder"), "inbox");

    int64_t const now = fixture_store().now_ms;
    // Maps a conversation to the time of its sent mail. The reply in the project thread went out
    // 20 hours before now and is filed under the thread's first mail. "sent-newest" stands alone,
    // half an hour old, under its own id.
    EXPECT_EQ(read.at("sentInThread"),
        Json({ { fixture_id("thread-root"), rfc3339_utc(now - 20 * hour) },
            { fixture_id("sent-newest"), rfc3339_utc(now - hour / 2) } }));
    EXPECT_EQ(read.at("me"), "Robin@Acme.Example");
}

TEST(MailReadFull, AThreadAcrossTheInboxAndSentIsOneConversation)
{
    FullRead asked = standard_read();
    asked.replies_days = 7;
    Json replies = answer(asked).at("replies");
    // The replies scan leaves sent mail out, so "thread-sent" is taken from a mail-only read. Two
    // days back is enough for it.
    Json mail = answer(MailOnlyRead { fixture_store().now_ms - 2 * day, 150 }).at("mail");
    // The received and the sent mails come from two different requests but must all name the first
    // mail's id as their conversation.
    for (auto const& [list, key] : { std::pair { &replies, "thread-root" },
             std::pair { &replies, "thread-reply2" }, std::pair { &mail, "thread-sent" } })
        EXPECT_EQ(by_id(*list, fixture_id(key)).at("conversation"), fixture_id("thread-root")) << key;
    EXPECT_EQ(by_id(mail, fixture_id("thread-sent")).at("folder"), "sent");
    // A mail of its own starts its own conversation.
    EXPECT_EQ(by_id(replies, fixture_id("alt-ask")).at("conversation"), fixture_id("alt-ask"));
}

// What one mail of the fixture reads as.
struct MailCase {
    // The defaults describe an ordinary authenticated note without attachments, so a case spells
    // out only what differs. An empty verb means that the field must be missing from the answer.
    char const* key;
    std::string subject;
    std::string body;
    std::string message_class = "IPM.Note";
    bool auth_ok = true;
    bool has_attachments = false;
    std::optional<int> verb = std::nullopt;
};

// Puts the key in failure messages.
void PrintTo(MailCase const& c, std::ostream* out)
{
    *out << c.key;
}

class MailFacts : public testing::TestWithParam<MailCase> { };

// The fixture keys contain dashes, which GoogleTest does not allow in test names, so "html-only"
// becomes "html_only".
auto const key_name = [](auto const& info) {
    std::string name = info.param.key;
    std::ranges::replace(name, '-', '_');
    return name;
};

TEST_P(MailFacts, ReadFromTheMessage)
{
    // A static local, so the scan runs once per process and the cases share its result.
    static Json const replies = [] {
        FullRead asked = standard_read();
        asked.replies_days = 7;
        return answer(asked).at("replies");
    }();
    MailCase const& expected = GetParam();
    Json const& mail = by_id(replies, fixture_id(expected.key));
    // by_id has already reported a missing mail. Stopping here keeps the lookups below from
    // throwing on the null it returned.
    ASSERT_TRUE(mail.is_object());
    EXPECT_EQ(mail.at("subject"), expected.subject);
    EXPECT_EQ(mail.at("body"), expected.body);
    EXPECT_EQ(mail.at("messageClass"), expected.message_class);
    EXPECT_EQ(mail.at("authOk"), expected.auth_ok);
    EXPECT_EQ(mail.at("hasAttachments"), expected.has_attachments);
    if (expected.verb)
        EXPECT_EQ(mail.at("verb"), *expected.verb);
    else
        EXPECT_FALSE(mail.contains("verb"));
}

// The text body is kept as written, down to its last line break, while a mail with HTML only gets
// the text made from it. A bounce, a read receipt and an invitation are told apart from ordinary
// mail by their message class.
INSTANTIATE_TEST_SUITE_P(Shapes, MailFacts,
    testing::Values(MailCase { "alt-ask", "Could you review the budget?",
                        "Hi Robin,\n\ncould you review the budget by Friday?\n" },
        MailCase { "html-only", "HTML only",
            "First line & more\n\nSecond\nThird\n\na b\n\nCaf\u00e9 \u2014 done", "IPM.Note", false },
        MailCase {
            "attachment", "Report", "The report is attached. Please check it.\n", "IPM.Note", true, true },
        MailCase { "meeting", "Invitation: Sync", "You are invited.\n", "IPM.Schedule.Meeting.Request" },
        MailCase { "dsn", "Undelivered Mail Returned to Sender", "Your message could not be delivered.\n",
            "REPORT.IPM.Note.NDR", false },
        MailCase { "mdn", "Read: Lost", "Your message was displayed.\n", "REPORT.IPM.Note.IPNRN" }),
    key_name);

// However a mail was stored, the body and subject come out as the same UTF-8. In the
// quoted-printable case the soft line breaks are gone and the real one at the end stays, along
// with the space before it.
INSTANTIATE_TEST_SUITE_P(Encodings, MailFacts,
    testing::Values(
        MailCase { "base64-body", "Base64", "Gr\u00fc\u00dfe aus K\u00f6ln, bitte best\u00e4tigen.\n" },
        MailCase { "qp-body", "Quoted printable",
            "Caf\u00e9 au lait. This line is long enough to be softly broken by the encoder. This line is "
            "long "
            "enough to be softly broken by the encoder. This line is long enough to be softly broken by the "
            "encoder. \n" },
        MailCase { "latin1", "Pr\u00fcfung", "Pr\u00fcfung best\u00e4tigt.\n" },
        MailCase { "koi8", "\u041f\u0440\u0438\u0432\u0435\u0442",
            "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440" },
        MailCase { "unlabelled", "Unlabelled", "\u201cQuoted\u201d \u2013 text\n" },
        MailCase { "encoded-headers", "\u00dcber die Br\u00fccke und mehr", "Body.\n" }),
    key_name);

// These mails differ in how their sender was checked, and the subject is the key itself. Only the
// first two count as authenticated; the other four have to be refused.
INSTANTIATE_TEST_SUITE_P(Authentication, MailFacts,
    testing::Values(MailCase { "dkim-pass", "dkim-pass", "Auth case.\n" },
        MailCase { "spf-pass", "spf-pass", "Auth case.\n" },
        MailCase { "dkim-fail", "dkim-fail", "Auth case.\n", "IPM.Note", false },
        MailCase { "dmarc-fail", "dmarc-fail", "Auth case.\n", "IPM.Note", false },
        MailCase { "misaligned", "misaligned", "Auth case.\n", "IPM.Note", false },
        MailCase { "forged-lower", "forged-lower", "Auth case.\n", "IPM.Note", false }),
    key_name);

// The verb follows the mark on the stored mail. "thread-root" has R among its Maildir flags, as
// the open test shows, and gives 102; "forwarded" gives 104. The cases in the other tables expect
// no verb at all.
INSTANTIATE_TEST_SUITE_P(Flags, MailFacts,
    testing::Values(MailCase { "thread-root", "Project plan", "Can you send the project plan?\n", "IPM.Note",
                        true, false, 102 },
        MailCase { "forwarded", "Passed on", "FYI.\n", "IPM.Note", true, false, 104 }),
    key_name);

TEST(MailReadFull, HeadersTheMachineMailFilterReads)
{
    FullRead asked = standard_read();
    asked.replies_days = 7;
    Json replies = answer(asked).at("replies");
    EXPECT_EQ(by_id(replies, fixture_id("auto-reply")).at("autoSubmitted"), "auto-replied");
    // autoSubmitted is left out when it does not apply, while bulk and ccOnly are given as false.
    EXPECT_FALSE(by_id(replies, fixture_id("not-auto")).contains("autoSubmitted"));
    Json const& newsletter = by_id(replies, fixture_id("newsletter"));
    EXPECT_EQ(newsletter.at("listUnsubscribe"), "<https://shop.example/u>");
    EXPECT_EQ(newsletter.at("bulk"), true);
    EXPECT_EQ(by_id(replies, fixture_id("alt-ask")).at("bulk"), false);

    Json const& cc = by_id(replies, fixture_id("cc-only"));
    EXPECT_EQ(cc.at("ccOnly"), true);
    // Three recipients although "to" names Kim alone, so the count goes beyond that field.
    EXPECT_EQ(cc.at("recipients"), 3);
    EXPECT_EQ(cc.at("to"), "Kim <kim@acme.example>");
    EXPECT_EQ(by_id(replies, fixture_id("alt-ask")).at("ccOnly"), false);
    // The encoded name is decoded to UTF-8.
    EXPECT_EQ(by_id(replies, fixture_id("encoded-headers")).at("fromName"), "J\u00f6rg M\u00fcller");
}

TEST(MailReadFull, AMailWithoutMessageIdGetsAStableIdOfItsOwn)
{
    FullRead asked = standard_read();
    asked.replies_days = 7;
    // Two separate reads, because an id made up for a mail is only of use if the next read makes
    // the same one.
    auto const first = answer(asked).at("replies");
    auto const again = answer(asked).at("replies");
    auto without
        = std::ranges::find_if(first, [](Json const& mail) { return mail.at("subject") == "No id"; });
    ASSERT_NE(without, first.end());
    std::string const id = without->at("id");
    // The made-up id has the shape of a real Message-ID, under a domain ending in ".invalid",
    // which is reserved and cannot belong to a real host.
    EXPECT_TRUE(id.starts_with("<") && id.ends_with("@maildir.invalid>")) << id;
    EXPECT_EQ(without->at("conversation"), id);
    EXPECT_EQ(by_id(again, id).at("subject"), "No id");
}

TEST(MailReadMailOnly, MailSinceATimeOldestFirstAndTheFlaggedMail)
{
    int64_t const now = fixture_store().now_ms;
    // The start lies 25 hours back. That takes in the reply sent 20 hours ago but not the first
    // mail of its thread. Unlike the replies scan, this read lists sent mail too.
    Json read = answer(MailOnlyRead { now - 25 * hour, 150 });
    ASSERT_EQ(read.at("ok"), true) << read;
    Json const& mail = read.at("mail");
    auto const listed = ids(mail);
    for (char const* key : { "thread-sent", "sent-newest", "thread-reply2", "alt-ask", "dsn", "work-folder" })
        EXPECT_NE(std::ranges::find(listed, fixture_id(key)), listed.end()) << key;
    for (char const* key : { "thread-root", "draft", "in-trash", "trashed", "odd-folder", "jira-1" })
        EXPECT_EQ(std::ranges::find(listed, fixture_id(key)), listed.end()) << key;
    EXPECT_TRUE(std::ranges::is_sorted(mail, {}, [](Json const& one) { return one.at("receivedAt"); }));
    EXPECT_EQ(read.at("mailFull"), false);
    // The flagged list does not depend on the start time.
    EXPECT_EQ(ids(read.at("flagged")), keys({ "attachment", "old-flagged" }));
    EXPECT_EQ(by_id(mail, fixture_id("dsn")).at("messageClass"), "REPORT.IPM.Note.NDR");

    // A limit of three keeps the three oldest, so the part that is cut off is the newest end.
    // mailFull reports that the limit was reached.
    Json first_three = answer(MailOnlyRead { now - 25 * hour, 3 });
    EXPECT_EQ(ids(first_three.at("mail")), std::vector<std::string>(listed.begin(), listed.begin() + 3));
    EXPECT_EQ(first_three.at("mailFull"), true);

    // A start in the future gives an empty array, not null, and does not count as full.
    Json nothing_yet = answer(MailOnlyRead { now + hour, 150 });
    EXPECT_EQ(nothing_yet.at("mail"), Json::array());
    EXPECT_EQ(nothing_yet.at("mailFull"), false);
}

TEST(MailReadOpen, FindsTheMailByEntryIdThenByMessageId)
{
    FullRead asked = standard_read();
    asked.replies_days = 7;
    // Copied into a value on purpose: by_id refers into the temporary answer, which is gone after
    // this statement.
    Json root = by_id(answer(asked).at("replies"), fixture_id("thread-root"));
    std::vector<std::filesystem::path> opened;
    // Notes each file it is given and reports success, so the paths can be compared afterwards.
    MailOpener const record = [&](std::filesystem::path const& file) -> std::expected<void, std::string> {
        opened.push_back(file);
        return {};
    };

    EXPECT_EQ(answer(OpenMail { root.at("entryId").get<std::string>(), std::nullopt }, record),
        Json({ { "ok", true } }));
    EXPECT_EQ(answer(OpenMail { std::nullopt, fixture_id("thread-root") }, record), Json({ { "ok", true } }));
    // The entry id finds no mail, so the message id beside it decides.
    EXPECT_EQ(answer(OpenMail { "00FF", fixture_id("thread-root") }, record), Json({ { "ok", true } }));
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].parent_path(), fixture_store().root / "cur");
    // The colon and "2," begin the Maildir flags: R for replied and S for seen. Matching them
    // shows that the file is found under its current name.
    EXPECT_TRUE(opened[0].filename().string().ends_with(":2,RS")) << opened[0];
    EXPECT_EQ(opened[1], opened[0]);
    EXPECT_EQ(opened[2], opened[0]);

    // A mail the user has since moved to the bin still opens.
    EXPECT_EQ(answer(OpenMail { std::nullopt, fixture_id("in-trash") }, record), Json({ { "ok", true } }));
    EXPECT_EQ(opened.back().parent_path().parent_path().filename(), ".Trash");
}

TEST(MailReadOpen, AMailThatIsGoneOrCannotBeOpenedIsAFailureWord)
{
    // Neither id matches a mail. The default opener would fail the test if it were called all the
    // same.
    Json gone = answer(OpenMail { "2F2E2E2F782F79", "<nobody@fixture.example>" });
    EXPECT_EQ(gone.at("ok"), false);
    EXPECT_EQ(gone.at("error"), "mail-not-found");
    // A request with no id at all gets the same word as one whose mail is gone.
    EXPECT_EQ(answer(OpenMail {}).at("error"), "mail-not-found");

    MailOpener const broken = [](std::filesystem::path const&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("no program is set to open mail (message/rfc822)"));
    };
    // The mail is found, but the opener refuses. Its own text is passed on as the detail, under a
    // different word than for a missing mail.
    Json refused = answer(OpenMail { std::nullopt, fixture_id("alt-ask") }, broken);
    EXPECT_EQ(refused,
        Json({ { "ok", false }, { "error", "mail-not-opened" },
            { "detail", "no program is set to open mail (message/rfc822)" } }));
}

TEST(MailReadStore, NoStoreIsTheMailClientNotRunning)
{
    // The store argument holds an error in place of a path, and its text becomes the detail. The
    // time of 0 plays no part, as there is no mail to date.
    Json read
        = answer_request(std::unexpected(std::string("no mailStore setting and no Maildir at /h/Maildir")),
            standard_read(), 0, refuse_to_open);
    EXPECT_EQ(read,
        Json({ { "ok", false }, { "error", "outlook-not-running" },
            { "detail", "no mailStore setting and no Maildir at /h/Maildir" } }));

    // Here a path is given but nothing is there. That is a different word from having no store, so
    // the two cases can be told apart.
    auto const missing = fixture_store().root / "gone";
    Json vanished = answer_request(missing, MailOnlyRead { 0, 150 }, 0, refuse_to_open);
    EXPECT_EQ(vanished.at("error"), "mail-store-unreadable");
}

} // namespace
