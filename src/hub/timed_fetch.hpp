#pragma once

// A source's fetch on a thread of its own, with a deadline for its answer.
// The thread holds only the source and the answer's slot, never the
// application: a source that hangs keeps its own thread, and nothing else,
// until it returns, and its late answer is dropped with the slot.

#include "hub/connector.hpp"
#include "os/lock_rules.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zelvo {

inline constexpr int64_t fetch_wait_ms = 30'000;

using FetchAnswer = std::expected<FetchOutcome, SourceError>;

struct FetchSlot {
    SmallMutex mutex;
    std::optional<FetchAnswer> answer;
    bool ended { false };
};

// Starts `fetch` on a detached thread. A fetch that throws answers the
// exception's text as an error; a thread the system refuses answers that.
std::shared_ptr<FetchSlot> start_fetch(std::shared_ptr<Connector> connector);

// Waits on the program's clock until the answer came or `deadline_ms` passed
// (or a stop); none when no answer came.
std::optional<FetchAnswer> await_fetch(FetchSlot& slot, int64_t deadline_ms, std::stop_token const& stop);

} // namespace zelvo
