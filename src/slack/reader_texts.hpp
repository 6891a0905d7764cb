#pragma once

// Long Slack to-dos go to the AI reader for a shorter title, after each sync
// pass while mail reading is on.

#include "reader/reader_queue.hpp"
#include "shell/app.hpp"
#include "store/task.hpp"

#include <vector>

namespace zelvo {

// The open Slack to-dos whose text (the source's own title when Claude wrote
// the title) is long enough for the AI reader to shorten, in working-set order.
std::vector<SlackReaderText> slack_texts_for_reader(std::vector<Task> const& tasks);

// The sync pass's step: hands those texts to the reader. Takes the `Shared` lock itself.
void hand_slack_texts_to_reader(shell::App const& app);

} // namespace zelvo
