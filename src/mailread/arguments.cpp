/*
 * Reads the command line into one of three requests, or into a sentence about the first fault
 * found. parse_arguments collects the flags with their raw values in a map, refusing unknown and
 * repeated ones, and then lets -Open, -MailOnly or the absence of both pick the mode. The mode's
 * function calls check_flags before it looks at a value, because the given.at calls that follow
 * need the flag to be there.
 */
#include "mailread/arguments.hpp"

#include "mailread/rfc3339.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fmt/format.h>
#include <map>

namespace zelvo::mailread {

namespace {

enum class Flag {
    jira_days,
    jira_domain,
    deliverables_days,
    deliverables_from,
    deliverables_subject,
    replies_days,
    mail_only,
    mail_since,
    mail_max,
    open,
    entry_id,
    message_id,
};

struct FlagName {
    std::string_view name;
    Flag flag;
    bool takes_value;
};

// Each Flag needs a row here, since name_of looks it up without a check for a miss. takes_value
// decides whether parse_arguments uses up the next argument.
constexpr std::array<FlagName, 12> flag_names = { {
    { "-JiraDays", Flag::jira_days, true },
    { "-JiraDomain", Flag::jira_domain, true },
    { "-DeliverablesDays", Flag::deliverables_days, true },
    { "-DeliverablesFrom", Flag::deliverables_from, true },
    { "-DeliverablesSubject", Flag::deliverables_subject, true },
    { "-RepliesDays", Flag::replies_days, true },
    { "-MailOnly", Flag::mail_only, false },
    { "-MailSince", Flag::mail_since, true },
    { "-MailMax", Flag::mail_max, true },
    { "-Open", Flag::open, false },
    { "-EntryId", Flag::entry_id, true },
    { "-MessageId", Flag::message_id, true },
} };

bool same_ascii_case_blind(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

std::optional<FlagName> find_flag(std::string_view arg)
{
    for (auto const& known : flag_names) {
        if (same_ascii_case_blind(arg, known.name))
            return known;
    }
    return std::nullopt;
}

using Given = std::map<Flag, std::string>;

std::string_view name_of(Flag flag)
{
    return std::ranges::find(flag_names, flag, &FlagName::flag)->name;
}

// The flag must be present in given. from_chars stops at the first character that does not fit, so
// the end is compared as well: "30" is taken, "30d" stops early, "+5" and " 5" do not start, and
// "99999999999" is out of range for int. It does read a minus sign, hence the test for values
// below 0.
std::expected<int, std::string> whole_number(Given const& given, Flag flag, int most)
{
    std::string const& text = given.at(flag);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || value < 0
        || value > most)
        return std::unexpected(fmt::format("{} takes a whole number from 0 to {}", name_of(flag), most));
    return value;
}

// The flags a mode takes: those it needs and those it may have.
std::expected<void, std::string> check_flags(
    Given const& given, std::initializer_list<Flag> needed, std::initializer_list<Flag> optional)
{
    for (Flag flag : needed) {
        if (!given.contains(flag))
            return std::unexpected(fmt::format("{} is missing", name_of(flag)));
    }
    // The map runs in the order of the enum and not of the command line, so that order decides
    // which of several surplus flags is named. Missing flags have been reported before this.
    for (auto const& [flag, value] : given) {
        if (std::ranges::find(needed, flag) == needed.end()
            && std::ranges::find(optional, flag) == optional.end())
            return std::unexpected(fmt::format("{} does not go with this read", name_of(flag)));
    }
    return {};
}

constexpr int most_days = 36500;
constexpr int most_mails = 100000;

std::expected<MailRequest, std::string> full_read(Given const& given)
{
    auto fits = check_flags(given,
        { Flag::jira_days, Flag::jira_domain, Flag::deliverables_days, Flag::deliverables_from,
            Flag::deliverables_subject },
        { Flag::replies_days });
    if (!fits)
        return std::unexpected(fits.error());
    FullRead read;
    auto jira_days = whole_number(given, Flag::jira_days, most_days);
    if (!jira_days)
        return std::unexpected(jira_days.error());
    auto deliverables_days = whole_number(given, Flag::deliverables_days, most_days);
    if (!deliverables_days)
        return std::unexpected(deliverables_days.error());
    read.jira_days = *jira_days;
    read.deliverables_days = *deliverables_days;
    read.jira_domain = given.at(Flag::jira_domain);
    read.deliverables_from = given.at(Flag::deliverables_from);
    read.deliverables_subject = given.at(Flag::deliverables_subject);
    // Left out, replies_days stays empty, which is not the same as a given 0.
    if (given.contains(Flag::replies_days)) {
        auto replies_days = whole_number(given, Flag::replies_days, most_days);
        if (!replies_days)
            return std::unexpected(replies_days.error());
        read.replies_days = *replies_days;
    }
    return read;
}

std::expected<MailRequest, std::string> mail_only_read(Given const& given)
{
    auto fits = check_flags(given, { Flag::mail_only, Flag::mail_since, Flag::mail_max }, {});
    if (!fits)
        return std::unexpected(fits.error());
    auto since = parse_rfc3339(given.at(Flag::mail_since));
    if (!since)
        return std::unexpected(std::string("-MailSince takes an RFC 3339 time"));
    auto max = whole_number(given, Flag::mail_max, most_mails);
    if (!max)
        return std::unexpected(max.error());
    return MailOnlyRead { *since, *max };
}

// One id, both or neither may be given. An id given as an empty text is kept as a set value and
// differs from none.
std::expected<MailRequest, std::string> open_mail(Given const& given)
{
    auto fits = check_flags(given, { Flag::open }, { Flag::entry_id, Flag::message_id });
    if (!fits)
        return std::unexpected(fits.error());
    OpenMail open;
    if (auto found = given.find(Flag::entry_id); found != given.end())
        open.entry_id = found->second;
    if (auto found = given.find(Flag::message_id); found != given.end())
        open.message_id = found->second;
    return open;
}

} // namespace

std::expected<MailRequest, std::string> parse_arguments(std::span<std::string const> args)
{
    Given given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto flag = find_flag(args[i]);
        if (!flag)
            return std::unexpected(fmt::format("unknown argument \"{}\"", args[i]));
        // Compared by flag and not by spelling, so -open after -Open is a repeat.
        if (given.contains(flag->flag))
            return std::unexpected(fmt::format("{} is given twice", flag->name));
        std::string value;
        if (flag->takes_value) {
            if (i + 1 == args.size())
                return std::unexpected(fmt::format("{} needs a value", flag->name));
            // Steps over the value so that the loop does not read it as a flag: in -MailMax 50
            // -MailOnly the 50 is taken here and -MailOnly comes next.
            value = args[++i];
        }
        given.emplace(flag->flag, std::move(value));
    }
    // -Open is tried first, so together with -MailOnly the mode is open and check_flags refuses
    // -MailOnly. No arguments at all lead to a full read, which reports -JiraDays as missing.
    if (given.contains(Flag::open))
        return open_mail(given);
    if (given.contains(Flag::mail_only))
        return mail_only_read(given);
    return full_read(given);
}

} // namespace zelvo::mailread
