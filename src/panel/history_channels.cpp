// The channels of the history and the trash, the profile and the weekly
// review, the rules and sender proposals, the notices and the filtered mail.
// None is built yet, so each answers "Unknown request".

#include "panel/channel_families.hpp"

namespace zelvo {

void register_history_channels(shell::App const&) { }

} // namespace zelvo
