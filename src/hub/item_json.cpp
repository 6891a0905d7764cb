/*
 * Reads JSON members through small helpers, each of which checks that the key exists and that its
 * type fits before it calls `get`, so a missing or mistyped member gives an empty value instead of
 * an exception. The array reader runs the object reader on each element, so an element that is no
 * object still takes its place in the result, as a default item.
 */
#include "hub/item_json.hpp"

#include "store/numbers.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace zelvo {

namespace {

std::optional<std::string> text_of(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool is_true(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

int64_t whole_ms(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return 0;
    // Unsigned is tested first because nlohmann's `is_number_integer` is true for unsigned values
    // too, and one above the int64 maximum would turn negative if read as signed. So
    // 18446744073709551615 gives 9223372036854775807, and -5 takes the next branch and stays -5.
    if (found->is_number_unsigned())
        return static_cast<int64_t>(
            std::min<uint64_t>(found->get<uint64_t>(), std::numeric_limits<int64_t>::max()));
    if (found->is_number_integer())
        return found->get<int64_t>();
    return saturating_int64(found->get<double>());
}

} // namespace

SourceItem source_item_from_json(nlohmann::json const& value)
{
    SourceItem item;
    if (!value.is_object())
        return item;
    item.source = text_of(value, "source").value_or("");
    // A number is written back as its JSON text, so 42 becomes "42"; null, an object or any other
    // type leaves the id unset.
    if (auto id = value.find("sourceId"); id != value.end()) {
        if (id->is_string())
            item.source_id = id->get<std::string>();
        else if (id->is_number())
            item.source_id = id->dump();
    }
    item.group = text_of(value, "group");
    item.title = text_of(value, "title").value_or("");
    item.url = text_of(value, "url");
    item.reason = text_of(value, "reason");
    item.sender = text_of(value, "sender");
    item.source_text = text_of(value, "sourceText");
    if (auto open_ref = value.find("openRef"); open_ref != value.end() && open_ref->is_object())
        item.open_ref = *open_ref;
    item.parent_id = text_of(value, "parentId");
    item.arrived_at = whole_ms(value, "arrivedAt");
    item.priority = is_true(value, "priority");
    item.promote = is_true(value, "promote");
    return item;
}

std::vector<SourceItem> source_items_from_json(nlohmann::json const& values)
{
    std::vector<SourceItem> items;
    if (!values.is_array())
        return items;
    items.reserve(values.size());
    for (auto const& value : values)
        items.push_back(source_item_from_json(value));
    return items;
}

} // namespace zelvo
