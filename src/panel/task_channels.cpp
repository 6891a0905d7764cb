// The task channels: add, move, toggle, remove, restore, reopen, edit,
// remind, open the source, group, nest, rename, and the answer to a
// "maybe-done" hint. None is built yet, so each answers "Unknown request".

#include "panel/channel_families.hpp"

namespace zelvo {

void register_task_channels(shell::App const&) { }

} // namespace zelvo
