#pragma once

// Whether a mail was written by a machine rather than a person, judged from
// the headers the mail reader reports; the answer is the reason shown for a
// mail held back from the task list and the AI reader.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

using FilterReason = std::string;

// One of "Calendar invite", "Delivery report", "Sent by a machine",
// "Notification service", "Automatic reply", "Newsletter or mailing list",
// "Login or security code"; nothing for a mail from a person, a value that is
// not an object, or a mail whose tests the expression engine could not finish.
std::optional<FilterReason> classify_machine_mail(nlohmann::json const& mail);

// Whether the value under `key` counts as true: absent or null no; a boolean
// itself; a number when not zero; a text when not empty; any array or object.
bool json_truthy(nlohmann::json const& mail, std::string_view key);

} // namespace zelvo
