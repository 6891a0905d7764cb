#pragma once

// Judging one batch: the sign-in check, the judging call, the run's record,
// the pause, and every item either judged, sent back or given up.

#include "reader/ai_reader.hpp"

#include <vector>

namespace zelvo {

// The judging call's arguments around its instructions and schema.
std::vector<std::string> judging_arguments(std::string const& system_prompt, std::string const& schema);

// Runs on the reading pass's thread, holding no lock. True when at least one
// item left the queue for good (judged or given up).
bool ask_claude(AiReader& reader, std::vector<ReaderItem> const& batch);

} // namespace zelvo
