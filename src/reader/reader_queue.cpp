/*
 * Queues nothing: both queueing calls answer false, so no reading pass is asked for, and
 * scheduling or running one does nothing.
 */
#include "reader/reader_queue.hpp"

namespace zelvo {

bool queue_mails_for_reader(Store&, AiReader&, std::vector<nlohmann::json> const&, bool)
{
    return false;
}

bool queue_slack_for_reader(Store&, AiReader&, std::vector<SlackReaderText> const&)
{
    return false;
}

void schedule_reading(shell::App const&, int64_t) { }

void run_reading_pass(shell::App const&) { }

} // namespace zelvo
