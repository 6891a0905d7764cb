#pragma once

// The "deliverables" source's reading of a full read: the newest Deliverables
// mail's table, the cells below the user's column header, as a preview for
// the user to review.

#include "hub/connector.hpp"
#include "mail/mail_pipeline.hpp"

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace zelvo {

// A note and, for a mail not yet reviewed, its preview; the error when the
// mail has no cell holding the column header. Asks the pipeline whether the
// mail was seen (which takes the `Shared` lock): call it holding no lock.
[[nodiscard]] std::expected<FetchOutcome, std::string> read_deliverables_mail(
    MailPipeline& pipeline, nlohmann::json const& answer);

} // namespace zelvo
