#pragma once

// Sender signals: what the user did with a sender's mail tasks ("accept" or
// "delete"), from which the panel proposes sender rules.

#include "store/sqlite.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

// Records nothing for a sender that holds no "@".
void record_signal(
    Database& database, std::string_view kind, std::string_view sender, std::string_view source_id);

// Senders with signals of `kind` about at least three distinct items after
// `after`, with that count, the sender with the latest signal first.
std::vector<std::pair<std::string, int64_t>> frequent_signal_senders(
    Database& database, int64_t after, std::string_view kind);

} // namespace zelvo
