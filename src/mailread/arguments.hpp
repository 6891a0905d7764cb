#pragma once

// The mail reader's command line, exactly as the mail sources give it: a full
// read, a mail-only read or the opening of one mail. The value after a flag is
// taken literally, whatever it holds, also when it begins with "-".

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace zelvo::mailread {

// -JiraDays N -JiraDomain HOST -DeliverablesDays N -DeliverablesFrom ADDRESS
// -DeliverablesSubject TEXT [-RepliesDays N]
struct FullRead {
    int jira_days = 0;
    std::string jira_domain; // empty: no tracker mail
    int deliverables_days = 0;
    std::string deliverables_from; // empty: no Deliverables mail
    std::string deliverables_subject;
    std::optional<int> replies_days; // none: no replies scan
};

// -MailOnly -MailSince TIME -MailMax N
struct MailOnlyRead {
    int64_t since_ms = 0;
    int max = 0;
};

// -Open [-EntryId HEX] [-MessageId ID]
struct OpenMail {
    std::optional<std::string> entry_id;
    std::optional<std::string> message_id;
};

using MailRequest = std::variant<FullRead, MailOnlyRead, OpenMail>;

// The request, or a sentence saying what is wrong with the arguments. Flag
// names are matched without regard to ASCII case; each may be given once.
[[nodiscard]] std::expected<MailRequest, std::string> parse_arguments(std::span<std::string const> args);

} // namespace zelvo::mailread
