#pragma once

// The "outlook" source's reading of a full read: flagged mail as To do items,
// and the threads in which somebody still waits for the user's answer as
// Reply items; threads the user has meanwhile answered come back as finished.

#include "hub/connector.hpp"
#include "mail/mail_pipeline.hpp"

#include <nlohmann/json.hpp>

namespace zelvo {

// Stores the answer's replies scan when it carries one, and works from the
// stored scan otherwise. Calls the pipeline's callbacks (each takes the
// `Shared` lock): call it holding no lock. Never fails: malformed members
// count as absent.
FetchOutcome collect_flagged_and_replies(MailPipeline& pipeline, nlohmann::json const& answer);

} // namespace zelvo
