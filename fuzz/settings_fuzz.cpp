// The user's settings as stored (one JSON object): any JSON reads without
// throwing, and what was read, written and read again is the same record.

#include "fuzz_check.hpp"
#include "store/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The record a second read gives. The profile's name is cleaned to 60
// characters, and a cut after the trim may end in a blank that the next
// cleaning trims: the one change a written record may see.
zelvo::Settings as_read_again(zelvo::Settings settings)
{
    if (auto& name = settings.profile.name) {
        while (!name->empty() && name->back() == ' ')
            name->pop_back();
        if (name->empty())
            name.reset();
    }
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    json const value = json::parse(zelvo::fuzz::as_text(data, size), nullptr, false);
    if (value.is_discarded())
        return 0;
    zelvo::Settings const settings = zelvo::read_settings(value);
    zelvo::Settings const expected = as_read_again(settings);
    json const written = zelvo::settings_to_json(settings);
    FUZZ_CHECK(zelvo::read_settings(written) == expected);
    // Through its stored text too, as the save writes it and the start reads it.
    json const stored
        = json::parse(written.dump(-1, ' ', false, json::error_handler_t::replace), nullptr, false);
    FUZZ_CHECK(!stored.is_discarded());
    FUZZ_CHECK(zelvo::read_settings(stored) == expected);
    FUZZ_CHECK(zelvo::read_settings(zelvo::settings_to_json(expected)) == expected);
    return 0;
}
