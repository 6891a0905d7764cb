/*
 * Turns a JSON reading of a mail into a cleaned preview of bounded size held in the Store, and
 * later retires it. Storing checks the reading's shape, settles its id and time, asks whether that
 * mail was seen, and only then replaces the preview and saves. Dismissing moves the preview's id
 * and time into the seen values, which the same check consults for later readings.
 */
#include "store/deliverables.hpp"

#include "store/numbers.hpp"
#include "text/clean.hpp"
#include "text/plain_text.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace zelvo {

namespace {

constexpr std::size_t max_items = 50;
constexpr std::size_t max_subs = 20;
constexpr std::size_t line_limit = 500;

// The texts of an array, cleaned, empty results skipped, at most `most` kept.
nlohmann::json clean_lines(nlohmann::json const& lines, std::size_t most)
{
    auto kept = nlohmann::json::array();
    for (auto const& line : lines) {
        if (kept.size() >= most)
            break;
        if (!line.is_string())
            continue;
        auto cleaned = clean_line(line.get_ref<std::string const&>(), line_limit);
        if (!cleaned.empty())
            kept.push_back(std::move(cleaned));
    }
    return kept;
}

std::string clean_member(nlohmann::json const& reading, char const* key, std::size_t limit)
{
    auto found = reading.find(key);
    if (found == reading.end() || !found->is_string())
        return {};
    return clean_line(found->get_ref<std::string const&>(), limit);
}

// A JSON number as whole milliseconds, fractions cut toward zero.
std::optional<int64_t> whole_ms(nlohmann::json const& value)
{
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_unsigned())
        return static_cast<int64_t>(
            std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<int64_t>::max()));
    if (value.is_number_float())
        return saturating_int64(value.get<double>());
    return std::nullopt;
}

} // namespace

// One match of three is enough: the last dismissed id, the id of the preview now held, or a time
// not after the seen one. With a seen time of 1000, a mail received at 1000 counts as seen and one
// at 1001 does not, unless its id matches.
bool deliverables_already_seen(Store const& store, std::string_view mail_id, int64_t received_at)
{
    auto const& seen = store.deliverables_seen;
    if (seen.is_string() && seen.get_ref<std::string const&>() == mail_id)
        return true;
    auto const& preview = store.deliverables_preview;
    if (preview.is_object()) {
        auto id = preview.find("id");
        if (id != preview.end() && id->is_string() && id->get_ref<std::string const&>() == mail_id)
            return true;
    }
    auto const& seen_at = store.deliverables_seen_at;
    return seen_at.is_number() && seen_at.get<double>() >= static_cast<double>(received_at);
}

bool store_deliverables_preview(Store& store, nlohmann::json const& reading, int64_t now)
{
    if (!reading.is_object())
        return false;
    auto id_member = reading.find("id");
    auto items_member = reading.find("items");
    if (id_member == reading.end() || !id_member->is_string() || items_member == reading.end()
        || !items_member->is_array())
        return false;

    // The shortened id is both compared and stored, so an over-long id still matches itself when
    // the same mail is read again.
    auto id = first_characters(id_member->get_ref<std::string const&>(), 300);
    int64_t received_at = now;
    // A receivedAt that is not a number leaves `now` in place, just as a missing one does.
    if (auto member = reading.find("receivedAt"); member != reading.end()) {
        if (auto ms = whole_ms(*member))
            received_at = *ms;
    }
    if (deliverables_already_seen(store, id, received_at))
        return false;

    // Each kept item takes the sub-lines of its own entry of `subs`, so a
    // dropped item before it does not shift the pairing.
    auto items = nlohmann::json::array();
    auto subs = nlohmann::json::array();
    auto const& input = *items_member;
    for (std::size_t index = 0; index < input.size() && items.size() < max_items; ++index) {
        if (!input[index].is_string())
            continue;
        auto item = clean_line(input[index].get_ref<std::string const&>(), line_limit);
        if (item.empty())
            continue;
        items.push_back(std::move(item));
        // The pointer lookup also copes with a `subs` that is missing or shorter than `items`:
        // contains then answers false.
        nlohmann::json::json_pointer const entry("/subs/" + std::to_string(index));
        bool has_subs = reading.contains(entry) && reading.at(entry).is_array();
        // An item without sub-lines still gets an empty array, which keeps both output arrays the
        // same length.
        subs.push_back(has_subs ? clean_lines(reading.at(entry), max_subs) : nlohmann::json::array());
    }

    store.deliverables_preview = {
        { "id", id },
        { "subject", clean_member(reading, "subject", 200) },
        { "from", clean_member(reading, "from", 100) },
        { "receivedAt", received_at },
        { "items", std::move(items) },
        { "subs", std::move(subs) },
    };
    save_state(store);
    return true;
}

void dismiss_deliverables(Store& store)
{
    auto& preview = store.deliverables_preview;
    if (preview.is_object() && preview.contains("id")) {
        store.deliverables_seen = preview["id"];
        double earlier
            = store.deliverables_seen_at.is_number() ? store.deliverables_seen_at.get<double>() : 0.0;
        auto received = preview.find("receivedAt");
        double received_at
            = received != preview.end() && received->is_number() ? received->get<double>() : 0.0;
        // Taking the larger time keeps the mark from moving back: dismissing a mail from 900 after
        // one from 1000 leaves 1000.
        store.deliverables_seen_at = std::max(earlier, received_at);
        // Cleared only now, since `preview` refers to the stored value that the id and time were
        // read from.
        preview = nullptr;
        save_state(store);
    }
    // Checked apart from the preview, so the flag is cleared even when no preview is held.
    if (store.deliverables_pending) {
        store.deliverables_pending = false;
        save_state(store);
    }
}

} // namespace zelvo
