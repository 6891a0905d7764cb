/*
 * Decides from a mail's JSON whether a machine sent it, by trying tests in a fixed order and
 * giving the reason of the first that holds. Sender, message class and subject are read as text,
 * empty when absent or not a string, and go to regular expressions or the domain list; the
 * remaining keys count by their truth value. A search that fails cancels the whole answer,
 * whatever a later test found.
 */
#include "text/machine_mail.hpp"

#include "text/case_mapping.hpp"
#include "text/domain.hpp"
#include "text/plain_text.hpp"
#include "text/regex.hpp"

#include <algorithm>
#include <array>

namespace zelvo {

namespace {

// Design tools, video meetings, scheduling, social networks, chat, e-signature
// and bulk-mail services.
constexpr std::array<std::string_view, 10> notification_domains = {
    "figma.com",
    "zoom.us",
    "calendly.com",
    "linkedin.com",
    "facebookmail.com",
    "slack.com",
    "docusign.net",
    "mailchimp.com",
    "sendgrid.net",
    "mcsv.net",
};

std::string text_of(nlohmann::json const& mail, char const* key)
{
    auto found = mail.find(key);
    if (found == mail.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

bool is_listed_domain(std::string_view domain)
{
    return std::ranges::any_of(notification_domains,
        [domain](std::string_view listed) { return is_domain_or_subdomain(domain, listed); });
}

// "Auto-Submitted: no" is the header's own way of saying that a person wrote
// the mail (RFC 3834), so that text is not an automatic reply.
bool is_auto_submitted(nlohmann::json const& mail)
{
    // Case and outer white space are dropped first, so " No " still counts as "no". A value such
    // as "auto-replied" or true goes on to the truth test and counts as automatic.
    auto found = mail.find("autoSubmitted");
    if (found != mail.end() && found->is_string()
        && lower_case(trim_white_space(found->get_ref<std::string const&>())) == "no")
        return false;
    return json_truthy(mail, "autoSubmitted");
}

} // namespace

bool json_truthy(nlohmann::json const& mail, std::string_view key)
{
    if (!mail.is_object())
        return false;
    auto found = mail.find(key);
    if (found == mail.end())
        return false;
    switch (found->type()) {
    case nlohmann::json::value_t::null:
        return false;
    case nlohmann::json::value_t::boolean:
        return found->get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return found->get<double>() != 0;
    case nlohmann::json::value_t::string:
        return !found->get_ref<std::string const&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        return true;
    default:
        return false;
    }
}

std::optional<FilterReason> classify_machine_mail(nlohmann::json const& mail)
{
    // Compiled once, on the first call, and then shared by all threads; a pattern that does not
    // compile aborts the process there.
    static Regex const meeting(R"((?i)^IPM\.Schedule\.Meeting)");
    static Regex const report(R"((?i)^REPORT\.)");
    // The word must fill the local part or be followed by a separator: "noreply+42" matches,
    // "notifyme" does not.
    static Regex const machine_sender(
        R"((?i)^(no-?reply|do-?not-?reply|donotreply|notifications?|notify|mailer-daemon|postmaster|bounces?|alerts?|automated)([+._-][^@]*)?$)");
    static Regex const automatic_subject(
        R"((?i)^(automatic reply|auto(matic)?[- ]?reply|out of (the )?office|undeliverable|delivery status notification)\b)");
    static Regex const code_subject(
        R"((?i)\b(verification|security|login|log-in|sign[- ]?in|one[- ]time|2fa|otp|confirmation)\b.{0,30}\bcode\b|\b(reset your password|password reset)\b)");

    if (!mail.is_object())
        return std::nullopt;
    std::string const from = lower_case(text_of(mail, "from"));
    std::size_t const first_at = from.find('@');
    std::string_view const local = std::string_view(from).substr(0, first_at);
    std::size_t const last_at = from.rfind('@');
    std::string_view const domain
        = last_at == std::string::npos ? std::string_view {} : std::string_view(from).substr(last_at + 1);
    std::string const message_class = text_of(mail, "messageClass");
    std::string const subject = text_of(mail, "subject");

    // A test the expression engine cannot finish leaves the mail unread, and
    // unreadable mail answers nothing: it is taken to be from a person.
    bool unread = false;
    // After one failed search the later ones are skipped and answer false, so a search that
    // succeeds cannot reset `unread`.
    auto holds = [&unread](Regex const& expression, std::string_view text) {
        if (unread)
            return false;
        auto found = expression.search(text);
        unread = !found;
        return found.value_or(false);
    };
    auto const reason = [&]() -> std::optional<FilterReason> {
        if (holds(meeting, message_class))
            return "Calendar invite";
        if (holds(report, message_class))
            return "Delivery report";
        if (holds(machine_sender, local))
            return "Sent by a machine";
        if (is_listed_domain(domain))
            return "Notification service";
        if (is_auto_submitted(mail))
            return "Automatic reply";
        if (json_truthy(mail, "listUnsubscribe") || json_truthy(mail, "bulk"))
            return "Newsletter or mailing list";
        if (holds(automatic_subject, subject))
            return "Automatic reply";
        if (holds(code_subject, subject))
            return "Login or security code";
        return std::nullopt;
    }();
    // The tests that use no expression still run after a failed search and may have given a
    // reason; it is dropped here because an earlier test was left undecided.
    if (unread)
        return std::nullopt;
    return reason;
}

} // namespace zelvo
