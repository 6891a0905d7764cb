// The user's settings as stored (one JSON object): any JSON reads without
// throwing, and what was read, written and read again is the same record.

#include "fuzz_check.hpp"

#include "store/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    using nlohmann::json;
    json const value = json::parse(zelvo::fuzz::as_text(data, size), nullptr, false);
    if (value.is_discarded())
        return 0;
    zelvo::Settings const settings = zelvo::read_settings(value);
    json const written = zelvo::settings_to_json(settings);
    FUZZ_CHECK(zelvo::read_settings(written) == settings);
    // Through its stored text too, as the save writes it and the start reads it.
    json const stored = json::parse(written.dump(-1, ' ', false, json::error_handler_t::replace), nullptr, false);
    FUZZ_CHECK(!stored.is_discarded());
    FUZZ_CHECK(zelvo::read_settings(stored) == settings);
    return 0;
}
