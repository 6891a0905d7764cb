#pragma once

#include "os/unique_fd.hpp"

#include <functional>
#include <string_view>

namespace zelvo {

using ChunkSink = std::function<void(std::string_view bytes)>;

// Serves one child's pipes from a single thread: writes `bytes` into `input` and closes it
// (a child that stops reading ends the writing, never Zelvo), and hands what `output` and
// `errors` deliver to the sinks as it comes, so that a child writing much on both never
// blocks on a full pipe. Returns once the input is done and both outputs have ended (or
// failed). When `stop` (a descriptor, or -1) becomes readable it returns early, after taking
// what the outputs already hold. Any of the three pipes may be empty.
void pump_child_streams(UniqueFd input, std::string_view bytes, UniqueFd output, UniqueFd errors, int stop,
    ChunkSink const& on_output, ChunkSink const& on_errors);

} // namespace zelvo
