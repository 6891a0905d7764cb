#pragma once

// The task changes of the panel that are more than one store operation: the
// edit form's changes, a move to another list (which may teach the sender
// proposals), the signal a deleted mail task leaves, and the helper's
// arguments that open a task's mail. The caller holds the `Shared` lock.

#include "app/shared.hpp"
#include "shell/app.hpp"
#include "store/task.hpp"

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// {id, title?, notes?, group?}: each change saved as it is made, stopping at
// the first refusal (the changes before it stay); the mood refresh at the end.
[[nodiscard]] std::expected<void, std::string> edit_task(
    shell::App const& app, Shared& shared, nlohmann::json const& arg);

// Moves the task with its sub-items to the list; a suggestion from a mail the
// user takes into "tasks" records an "accept" signal for its sender. Ends with
// the mood refresh.
[[nodiscard]] std::expected<void, std::string> move_task_to_group(
    shell::App const& app, Shared& shared, std::string_view id, std::string_view group);

// A mail task the user deleted records a "delete" signal for its sender.
void record_delete_signal(Store& store, std::string_view id);

// Whether the task at `index` carries the hint "maybe-done".
bool is_maybe_done(std::optional<std::size_t> index, std::vector<Task> const& tasks);

// "-Open", then "-EntryId" with a hexadecimal entry id of 2 to 1000 digits,
// then "-MessageId" with a message id of a mail's shape, each only when valid.
std::vector<std::string> mail_open_arguments(OpenRef const& open_ref);

} // namespace zelvo
