#include "support/case_name.hpp"
#include "text/machine_mail.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using nlohmann::json;

struct MailCase {
    char const* name;
    json mail;
    char const* reason; // nullptr: from a person
};

void PrintTo(MailCase const& c, std::ostream* out)
{
    *out << c.name;
}

class Classify : public ::testing::TestWithParam<MailCase> { };

TEST_P(Classify, NamesTheReason)
{
    auto reason = zelvo::classify_machine_mail(GetParam().mail);
    if (GetParam().reason)
        EXPECT_EQ(reason, std::optional<std::string>(GetParam().reason));
    else
        EXPECT_EQ(reason, std::nullopt);
}

using zelvo::testing::case_name;

json person(json extra = json::object())
{
    json mail = { { "from", "anna.berg@example.com" }, { "subject", "Budget for Q3" } };
    mail.update(extra);
    return mail;
}

INSTANTIATE_TEST_SUITE_P(MessageClass, Classify,
    ::testing::Values(MailCase { "meeting_request",
                          person({ { "messageClass", "IPM.Schedule.Meeting.Request" } }), "Calendar invite" },
        MailCase { "meeting_in_lower_case", person({ { "messageClass", "ipm.schedule.meeting.canceled" } }),
            "Calendar invite" },
        MailCase { "meeting_from_no_reply_is_still_an_invite",
            { { "messageClass", "IPM.Schedule.Meeting.Request" }, { "from", "noreply@calendar.example" } },
            "Calendar invite" },
        MailCase {
            "delivery_report", person({ { "messageClass", "REPORT.IPM.Note.NDR" } }), "Delivery report" },
        MailCase { "ordinary_note", person({ { "messageClass", "IPM.Note" } }), nullptr },
        MailCase { "class_not_a_text", person({ { "messageClass", 7 } }), nullptr }),
    case_name);

INSTANTIATE_TEST_SUITE_P(Sender, Classify,
    ::testing::Values(MailCase { "noreply", { { "from", "noreply@shop.example" } }, "Sent by a machine" },
        MailCase { "no_reply_capitals", { { "from", "No-Reply@shop.example" } }, "Sent by a machine" },
        MailCase { "do_not_reply", { { "from", "do-not-reply@bank.example" } }, "Sent by a machine" },
        MailCase { "donotreply", { { "from", "DoNotReply@bank.example" } }, "Sent by a machine" },
        MailCase { "postmaster", { { "from", "postmaster@example.org" } }, "Sent by a machine" },
        MailCase { "mailer_daemon", { { "from", "MAILER-DAEMON@mx.example.org" } }, "Sent by a machine" },
        MailCase { "notification", { { "from", "notification@ci.example" } }, "Sent by a machine" },
        MailCase { "notifications", { { "from", "notifications@ci.example" } }, "Sent by a machine" },
        MailCase { "alert", { { "from", "alert@monitor.example" } }, "Sent by a machine" },
        MailCase { "bounces", { { "from", "bounces@lists.example" } }, "Sent by a machine" },
        MailCase { "tagged_with_plus", { { "from", "noreply+abc123@shop.example" } }, "Sent by a machine" },
        MailCase { "tagged_with_dot", { { "from", "alerts.eu@monitor.example" } }, "Sent by a machine" },
        MailCase {
            "tagged_with_underscore", { { "from", "bounces_42@lists.example" } }, "Sent by a machine" },
        MailCase { "no_at_sign_is_a_local_part", { { "from", "noreply" } }, "Sent by a machine" },
        MailCase { "word_continues_with_a_letter", { { "from", "notifyer@example.com" } }, nullptr },
        MailCase { "word_at_the_end", { { "from", "team-alerts@example.com" } }, nullptr },
        MailCase { "listed_domain", { { "from", "comments@figma.com" } }, "Notification service" },
        MailCase { "listed_subdomain", { { "from", "info@mail.zoom.us" } }, "Notification service" },
        MailCase { "listed_name_without_dot", { { "from", "info@notzoom.us" } }, nullptr },
        MailCase { "domain_in_capitals", { { "from", "Ann@LinkedIn.com" } }, "Notification service" },
        MailCase { "domain_after_last_at", { { "from", "\"a@figma.com\"@example.com" } }, nullptr }),
    case_name);

INSTANTIATE_TEST_SUITE_P(Headers, Classify,
    ::testing::Values(
        MailCase { "auto_submitted_true", person({ { "autoSubmitted", true } }), "Automatic reply" },
        MailCase { "auto_submitted_one", person({ { "autoSubmitted", 1 } }), "Automatic reply" },
        MailCase {
            "auto_submitted_text", person({ { "autoSubmitted", "auto-replied" } }), "Automatic reply" },
        MailCase {
            "auto_submitted_empty_array", person({ { "autoSubmitted", json::array() } }), "Automatic reply" },
        MailCase { "auto_submitted_false", person({ { "autoSubmitted", false } }), nullptr },
        MailCase { "auto_submitted_zero", person({ { "autoSubmitted", 0 } }), nullptr },
        MailCase { "auto_submitted_empty_text", person({ { "autoSubmitted", "" } }), nullptr },
        MailCase { "auto_submitted_null", person({ { "autoSubmitted", nullptr } }), nullptr },
        // The header's own value for mail written by a person.
        MailCase { "auto_submitted_no", person({ { "autoSubmitted", "no" } }), nullptr },
        MailCase { "auto_submitted_no_in_capitals", person({ { "autoSubmitted", " No " } }), nullptr },
        MailCase { "list_unsubscribe", person({ { "listUnsubscribe", "<mailto:leave@lists.example>" } }),
            "Newsletter or mailing list" },
        MailCase { "bulk", person({ { "bulk", true } }), "Newsletter or mailing list" },
        MailCase { "automatic_before_list",
            person({ { "listUnsubscribe", "<https://x.example/u>" }, { "autoSubmitted", true } }),
            "Automatic reply" }),
    case_name);

INSTANTIATE_TEST_SUITE_P(Subject, Classify,
    ::testing::Values(MailCase { "automatic_reply",
                          person({ { "subject", "Automatic reply: Budget for Q3" } }), "Automatic reply" },
        MailCase { "autoreply", person({ { "subject", "AutoReply: away" } }), "Automatic reply" },
        MailCase {
            "out_of_office", person({ { "subject", "Out of the Office until Monday" } }), "Automatic reply" },
        MailCase { "undeliverable", person({ { "subject", "Undeliverable: Budget" } }), "Automatic reply" },
        MailCase {
            "out_of_office_after_reply_prefix", person({ { "subject", "RE: Out of office" } }), nullptr },
        MailCase {
            "security_code", person({ { "subject", "Your security code" } }), "Login or security code" },
        MailCase { "code_within_thirty",
            person({ { "subject", "Verification for your account: code inside" } }),
            "Login or security code" },
        MailCase { "code_too_far",
            person({ { "subject", "Security review of the payments service and its code" } }), nullptr },
        MailCase { "codes_is_not_code", person({ { "subject", "Login codes" } }), nullptr },
        MailCase { "password_reset", person({ { "subject", "Request: password reset for Anna" } }),
            "Login or security code" },
        MailCase { "ordinary", person(), nullptr }, MailCase { "no_keys", json::object(), nullptr },
        MailCase { "not_an_object", json::array({ "noreply@x.example" }), nullptr },
        MailCase {
            "subject_not_a_text", person({ { "subject", json::array({ "Out of office" }) } }), nullptr }),
    case_name);

TEST(JsonTruthy, FollowsTheValueType)
{
    json const mail = { { "t", "x" }, { "e", "" }, { "n", nullptr }, { "z", 0.0 }, { "f", 0.5 },
        { "o", json::object() } };
    EXPECT_TRUE(zelvo::json_truthy(mail, "t"));
    EXPECT_FALSE(zelvo::json_truthy(mail, "e"));
    EXPECT_FALSE(zelvo::json_truthy(mail, "n"));
    EXPECT_FALSE(zelvo::json_truthy(mail, "z"));
    EXPECT_TRUE(zelvo::json_truthy(mail, "f"));
    EXPECT_TRUE(zelvo::json_truthy(mail, "o"));
    EXPECT_FALSE(zelvo::json_truthy(mail, "missing"));
    EXPECT_FALSE(zelvo::json_truthy(json("text"), "t"));
}

} // namespace
