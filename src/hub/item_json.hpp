#pragma once

// Items that arrive as JSON (a source's or a page's wire form) read as
// `SourceItem` records. A member of another type than its key takes counts as
// absent: a title given as a number is no title, and `priority` and
// `promote` count only when they are the JSON value true.

#include "app/source_item.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace zelvo {

// Keys: source, sourceId (a text, or a number as its decimal text), group,
// title, url, reason, sender, sourceText, openRef (an object), parentId,
// arrivedAt (a number of ms, fractions cut, held at the 64-bit limits),
// priority, promote. A value that is no object gives an item with no keys.
SourceItem source_item_from_json(nlohmann::json const& value);

// Every element of an array; nothing from any other value.
std::vector<SourceItem> source_items_from_json(nlohmann::json const& values);

} // namespace zelvo
