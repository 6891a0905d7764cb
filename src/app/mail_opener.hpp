#pragma once

// Opening a task's mail in the user's mail program goes through the
// mail-reader helper, which the mail sources (above the panel) run. They
// register the runner when they install. The runner takes the helper's
// arguments ("-Open", then "-EntryId" and/or "-MessageId" with their values),
// runs it without the `Shared` lock and answers the JSON it printed, or the
// sentence for a run that failed.

#include "shell/app.hpp"

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelvo {

using MailOpener
    = std::function<std::expected<nlohmann::json, std::string>(std::vector<std::string> const& args)>;

// The runner's failure while none is registered.
inline constexpr char const* mail_reader_missing_text = "The mail reader failed to run";

// Once, by the mail sources' install.
void register_mail_opener(shell::App const& app, MailOpener opener);

// Runs the registered runner on the calling thread, which holds no `Shared` lock.
[[nodiscard]] std::expected<nlohmann::json, std::string> run_mail_opener(
    shell::App const& app, std::vector<std::string> const& args);

} // namespace zelvo
