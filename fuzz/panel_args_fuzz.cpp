// The readers of the panel channels' arguments: any JSON value a page could
// send, and any text (valid UTF-8 or not) as a bare string argument, reads
// without throwing, into the shapes the channels rely on.

#include "fuzz_check.hpp"
#include "panel/channel_args.hpp"
#include "text/plain_text.hpp"
#include "text/utf8.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

void read_every_way(json const& arg)
{
    auto const text = zelvo::json_to_string(arg);
    FUZZ_CHECK(arg.is_string() ? text == arg.get_ref<std::string const&>() : text.empty());
    for (auto const* name : { "id", "title", "at", "" }) {
        auto const member = zelvo::arg_string_field(arg, name);
        auto const or_empty = zelvo::arg_text_or_empty(arg, name);
        FUZZ_CHECK(or_empty == member.value_or(""));
        FUZZ_CHECK(!member || (arg.is_object() && arg.contains(name) && arg[name].is_string()));
    }
    if (auto const cursor = zelvo::parse_list_cursor(arg)) {
        FUZZ_CHECK(arg.is_object() && arg["at"].is_number() && arg["id"].is_string());
        auto const& id = arg["id"].get_ref<std::string const&>();
        FUZZ_CHECK(zelvo::is_valid_utf8(cursor->id));
        FUZZ_CHECK(zelvo::first_characters(cursor->id, 100) == cursor->id);
        FUZZ_CHECK(!zelvo::is_valid_utf8(id) || id.starts_with(cursor->id));
        double const at = arg["at"].get<double>();
        FUZZ_CHECK(std::isfinite(at));
        FUZZ_CHECK(std::abs(at) < 1 || (cursor->at >= 0) == (at >= 0));
    }
    auto const item = zelvo::new_item_json(text, text, text, text);
    FUZZ_CHECK(item.size() == 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto const bytes = zelvo::fuzz::as_text(data, size);
    json const value = json::parse(bytes, nullptr, false);
    if (!value.is_discarded()) {
        read_every_way(value);
        read_every_way(json { { "at", value }, { "id", value } });
        read_every_way(json { { "id", value }, { "title", value } });
    }
    // A bridge that let bytes through as they came.
    std::string const raw(bytes);
    read_every_way(raw);
    read_every_way(json { { "at", static_cast<double>(size) - 50.5 }, { "id", raw } });
    return 0;
}
