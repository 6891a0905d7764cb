/*
 * Decides whether something records from a microphone by running pactl twice, for the recording
 * streams and for the sources, and joining the two JSON lists on the source index. The judgement
 * in records_from_microphone starts no process and works on plain text. Failures travel as empty
 * optionals until microphone_in_use turns them into true.
 */
#include "os/microphone.hpp"

#include "os/child_process.hpp"
#include "os/run_child.hpp"

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr std::chrono::seconds pactl_limit { 10 };

std::optional<json> json_list(std::string_view text)
{
    // With exceptions turned off, broken text comes back as a discarded value and ends as nullopt.
    auto value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_array())
        return std::nullopt;
    return value;
}

// Gives nullopt unless the entry is an object that holds an integer under the key: 3 counts, "3"
// and 3.0 do not.
std::optional<int64_t> index_member(json const& entry, char const* key)
{
    if (!entry.is_object())
        return std::nullopt;
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<int64_t>();
}

// A monitor names the output it records ("monitor_source", pactl's name for
// it) or says so in its device class.
bool is_monitor(json const& source)
{
    auto of_output = source.find("monitor_source");
    // An empty name does not settle it; the device class below is then asked.
    if (of_output != source.end() && of_output->is_string()
        && !of_output->get_ref<std::string const&>().empty())
        return true;
    auto properties = source.find("properties");
    if (properties == source.end() || !properties->is_object())
        return false;
    auto device_class = properties->find("device.class");
    return device_class != properties->end() && device_class->is_string() && *device_class == "monitor";
}

std::optional<std::string> pactl_list(std::filesystem::path const& pactl, char const* what)
{
    ChildSpec spec;
    spec.program = pactl;
    spec.args = { "--format=json", "list", what };
    auto run = run_child(spec, pactl_limit);
    // Its exit code is not looked at: an answer that is no JSON list is no answer.
    if (!run || run->timed_out)
        return std::nullopt;
    return std::move(run->out);
}

} // namespace

std::optional<bool> records_from_microphone(std::string_view source_outputs, std::string_view sources)
{
    auto streams = json_list(source_outputs);
    auto inputs = json_list(sources);
    if (!streams || !inputs)
        return std::nullopt;
    std::set<int64_t> monitors;
    // index_member goes first because it succeeds only on an object, which is_monitor takes for
    // granted.
    for (auto const& source : *inputs)
        if (auto index = index_member(source, "index"); index && is_monitor(source))
            monitors.insert(*index);
    // With monitors {5}, a stream on source 5 is passed over and one on source 7 gives true. An
    // empty stream list gives false.
    for (auto const& stream : *streams) {
        auto source = index_member(stream, "source");
        if (!source || !monitors.contains(*source))
            return true;
    }
    return false;
}

bool microphone_in_use(std::filesystem::path const& pactl)
{
    auto streams = pactl_list(pactl, "source-outputs");
    if (!streams)
        return true;
    auto sources = pactl_list(pactl, "sources");
    if (!sources)
        return true;
    return records_from_microphone(*streams, *sources).value_or(true);
}

bool microphone_in_use()
{
    auto pactl = find_program("pactl");
    return pactl ? microphone_in_use(*pactl) : true;
}

} // namespace zelvo
