#pragma once

// When the periodic reminder rounds may run: the user's hours on the chosen
// days of the week, in local time.

#include "store/settings.hpp"

#include <cstdint>
#include <string_view>

namespace zelvo {

// Minutes of an "H:M" text, hours × 60 + minutes, without a range check
// ("25:99" is 1599). Each side is an optional sign and decimal digits; a side
// that is anything else, or a text without ":", counts 0.
int64_t parse_hhmm(std::string_view text);

// Whether a round may run at `now` (Unix ms): never while reminders are off,
// always in "always" mode, else between `start` and `end` local time on a
// chosen day. A window that runs past midnight (or 24 hours, when `start`
// equals `end`) belongs to the day it began on.
bool in_reminder_window(ReminderSettings const& settings, int64_t now);

} // namespace zelvo
