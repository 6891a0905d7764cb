#pragma once

// Whether some application records from a microphone now, as the sound
// server's recording streams tell (pactl). A stream from the monitor of an
// output (a recording of what plays) is no microphone.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelvo {

// Asks the sound server; blocks up to 10 s for each of pactl's two answers, so
// never under a lock. Not knowing (no pactl, no sound server, an unreadable
// or late answer) counts as in use.
bool microphone_in_use();
// The same with the pactl program given.
bool microphone_in_use(std::filesystem::path const& pactl);

// The judgement over pactl's JSON lists of recording streams ("list
// source-outputs") and of sources ("list sources"): whether a stream records
// from a source that is not a monitor (a stream whose source is not listed
// counts); none when either list cannot be read.
std::optional<bool> records_from_microphone(std::string_view source_outputs, std::string_view sources);

} // namespace zelvo
