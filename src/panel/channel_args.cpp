/*
 * Turns the loosely shaped JSON that a page sends into the plain values handlers work with,
 * testing the type before each read so that a wrong shape gives an empty result. The readers of
 * text members share one lookup, which points into the caller's argument, and copy the text out
 * before they return. A small builder goes the other way and packs four texts into an item.
 */
#include "panel/channel_args.hpp"

#include "store/numbers.hpp"
#include "text/plain_text.hpp"

#include <cmath>

namespace zelvo {

namespace {

constexpr std::size_t cursor_id_limit = 100;

nlohmann::json const* string_member(nlohmann::json const& arg, std::string_view name)
{
    if (!arg.is_object())
        return nullptr;
    auto found = arg.find(name);
    if (found == arg.end() || !found->is_string())
        return nullptr;
    // Points into `arg` itself, so the result holds only while that argument lives unchanged.
    return &*found;
}

} // namespace

std::string json_to_string(nlohmann::json const& arg)
{
    return arg.is_string() ? arg.get<std::string>() : std::string();
}

std::string arg_text_or_empty(nlohmann::json const& arg, std::string_view name)
{
    auto const* member = string_member(arg, name);
    return member ? member->get<std::string>() : std::string();
}

std::optional<std::string> arg_string_field(nlohmann::json const& arg, std::string_view name)
{
    auto const* member = string_member(arg, name);
    if (!member)
        return std::nullopt;
    return member->get<std::string>();
}

std::optional<ListCursor> parse_list_cursor(nlohmann::json const& arg)
{
    if (!arg.is_object())
        return std::nullopt;
    auto at = arg.find("at");
    if (at == arg.end() || !at->is_number())
        return std::nullopt;
    // Whole numbers pass through `double` too: they stay exact up to 2^53, and larger ones may be
    // rounded.
    double const value = at->get<double>();
    if (!std::isfinite(value))
        return std::nullopt;
    auto const* id = string_member(arg, "id");
    if (!id)
        return std::nullopt;
    return ListCursor { saturating_int64(value),
        first_characters(id->get_ref<std::string const&>(), cursor_id_limit) };
}

nlohmann::json new_item_json(std::string title, std::string group, std::string source, std::string source_id)
{
    return { { "title", std::move(title) }, { "group", std::move(group) }, { "source", std::move(source) },
        { "sourceId", std::move(source_id) } };
}

} // namespace zelvo
