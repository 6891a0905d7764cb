/*
 * Turns the settings JSON into a Settings record and back. Small readers take a pointer to a
 * member, null when it is missing, and answer with an empty optional when the value is unfit;
 * read_settings and the readers for its nested records then put the default in its place. Unfit
 * numbers are replaced, not clamped to the nearest limit. The writers use the same member names as
 * the readers, so a name or a special form such as "all" must change on both sides together.
 */
#include "store/settings.hpp"

#include "store/numbers.hpp"
#include "text/clean.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zelvo {

using nlohmann::json;

namespace {

// The member `key` of an object, or null when it is missing.
json const* member(json const& object, std::string_view key)
{
    // Asking a non-object for a member answers null, so callers can chain lookups without checking
    // the type first.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A whole number as the settings read it: any JSON number taken as a double,
// finite and without a fraction, then saturated to 64 bits.
std::optional<int64_t> whole_number(json const* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    double number = value->get<double>();
    // Subtracting the truncated value leaves the fraction: 15.0 leaves 0 and is accepted, 15.5
    // leaves 0.5 and is refused. The finite check must come before saturating_int64.
    if (!std::isfinite(number) || number - std::trunc(number) != 0)
        return std::nullopt;
    return saturating_int64(number);
}

// Both limits are included. A null `value` passes through whole_number and comes out absent, so
// callers need not test for it.
std::optional<int64_t> whole_number_in(json const* value, int64_t low, int64_t high)
{
    auto number = whole_number(value);
    if (!number || *number < low || *number > high)
        return std::nullopt;
    return number;
}

std::optional<double> finite_number(json const* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    double number = value->get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// The comparison is exact and minds case: "Dark" is not "dark" and falls back to the default.
std::optional<std::string> word(json const* value, std::initializer_list<std::string_view> words)
{
    if (!value || !value->is_string())
        return std::nullopt;
    auto const& text = value->get_ref<std::string const&>();
    for (auto candidate : words) {
        if (text == candidate)
            return text;
    }
    return std::nullopt;
}

std::optional<bool> flag(json const* value)
{
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// A point needs both coordinates; one bad coordinate drops the whole point instead of mixing it
// with a default.
std::optional<Point> read_point(json const* value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    auto x = finite_number(member(*value, "x"));
    auto y = finite_number(member(*value, "y"));
    if (!x || !y)
        return std::nullopt;
    return Point { *x, *y };
}

bool is_display_key(std::string_view key)
{
    // Accepts 1 to 20 ASCII digits, so a sign, a space or a digit outside ASCII makes the key
    // unfit.
    return !key.empty() && key.size() <= 20
        && std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; });
}

std::map<std::string, Point> read_avatar_positions(json const* value)
{
    std::map<std::string, Point> positions;
    if (!value || !value->is_object())
        return positions;
    for (auto const& [key, entry] : value->items()) {
        if (!is_display_key(key))
            continue;
        if (auto point = read_point(&entry))
            positions.emplace(key, *point);
    }
    return positions;
}

std::map<std::string, bool> read_sources(json const* value)
{
    std::map<std::string, bool> sources;
    // Walks the fixed list of ids, not the members of the object, so the result has these four
    // keys whatever the input holds.
    for (auto id : { "jira", "mail", "outlook", "slack" })
        sources[id] = value ? flag(member(*value, id)).value_or(false) : false;
    // A true "deliverables" member turns "outlook" on, even when "outlook" itself is false. The
    // member is only read: settings_to_json writes the resulting "outlook" value.
    if (value && flag(member(*value, "deliverables")) == true)
        sources["outlook"] = true;
    return sources;
}

std::vector<int64_t> read_days(json const* value)
{
    // A value that is no array gives the default days, while an array without a usable day gives
    // an empty list. The two cases stay distinct.
    if (!value || !value->is_array())
        return ReminderSettings {}.days;
    std::vector<int64_t> days;
    for (auto const& element : *value) {
        if (auto day = whole_number_in(&element, 0, 6))
            days.push_back(*day);
    }
    // std::unique only removes neighbours that are equal, so the sort must come first. [5, 1, 5,
    // 9] loses the 9 above, sorts to 1, 5, 5 and ends as 1, 5.
    std::ranges::sort(days);
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

// An absent result means "all" here, not a failure, which is why the default comes in as
// `fallback` instead of through value_or at the caller.
std::optional<int64_t> read_pool(json const* value, std::optional<int64_t> fallback)
{
    if (value && value->is_string() && value->get_ref<std::string const&>() == "all")
        return std::nullopt;
    if (auto count = whole_number_in(value, 1, 1000))
        return count;
    return fallback;
}

// Covers decimal digits of every script, as the Unicode general category defines them, not just
// '0' to '9'.
bool is_decimal_digit(UChar32 c)
{
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

} // namespace

std::optional<int64_t> json_whole_number(json const& value)
{
    // is_number_integer is also true for unsigned numbers, so they are excluded here and clamped
    // below. Reading integers directly keeps them exact; a double cannot hold every whole number
    // above 2^53.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        // 18446744073709551615 becomes 9223372036854775807, where a plain cast would give -1.
        return static_cast<int64_t>(std::min(number, largest));
    }
    return whole_number(&value);
}

bool is_time_of_day(std::string_view text)
{
    // Decoded to code points so that a digit outside ASCII counts as one character
    // and nothing, not even a line end, may follow the minutes.
    UChar32 c[5];
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    // Five code points take at most 5 * 4 = 20 bytes in UTF-8, so anything longer cannot be a
    // time. This also keeps the cast to int32_t in range.
    if (text.size() > 20)
        return false;
    auto const length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    for (auto& point : c) {
        // Text with fewer than five code points stops here: "9:00" runs out at the fifth.
        if (i >= length)
            return false;
        // U8_NEXT moves `i` past one code point and stores a negative value for malformed UTF-8.
        U8_NEXT(bytes, i, length, point);
        if (point < 0)
            return false;
    }
    if (i != length)
        return false;
    // After '0' or '1' any digit may follow, after '2' only '0' to '3', so "23:59" passes and
    // "24:00" does not.
    bool hours = ((c[0] == '0' || c[0] == '1') && is_decimal_digit(c[1]))
        || (c[0] == '2' && c[1] >= '0' && c[1] <= '3');
    return hours && c[2] == ':' && c[3] >= '0' && c[3] <= '5' && is_decimal_digit(c[4]);
}

std::string read_time_setting(json const& value, std::string_view key, std::string_view fallback)
{
    auto const* time = member(value, key);
    if (time && time->is_string() && is_time_of_day(time->get_ref<std::string const&>()))
        return time->get<std::string>();
    return std::string(fallback);
}

// Starts from the defaults of ReminderSettings and replaces them member by member, so one bad
// value does not affect the others. Anything but an object gives the plain defaults.
ReminderSettings read_reminder_settings(json const& value)
{
    ReminderSettings reminders;
    if (!value.is_object())
        return reminders;
    reminders.start = read_time_setting(value, "start", "09:00");
    reminders.end = read_time_setting(value, "end", "18:00");
    reminders.pool = read_pool(member(value, "pool"), reminders.pool);
    reminders.days = read_days(member(value, "days"));
    reminders.on = flag(member(value, "on")).value_or(reminders.on);
    // 300 lies outside 5 to 240 and gives the default 15, not 240.
    reminders.every_min = whole_number_in(member(value, "everyMin"), 5, 240).value_or(reminders.every_min);
    reminders.mode = word(member(value, "mode"), { "work", "always" }).value_or(reminders.mode);
    if (reminders.end == reminders.start)
        reminders.end = "18:00";
    reminders.speak = flag(member(value, "speak")).value_or(reminders.speak);
    return reminders;
}

Profile read_profile(json const& value)
{
    Profile profile;
    if (!value.is_object())
        return profile;
    if (auto const* name = member(value, "name"); name && name->is_string()) {
        auto cleaned = clean_line(name->get_ref<std::string const&>(), 60);
        // A name with nothing left after cleaning stays absent, so a present name is never empty.
        if (!cleaned.empty())
            profile.name = std::move(cleaned);
    }
    profile.week_start = whole_number_in(member(value, "weekStart"), 0, 6).value_or(profile.week_start);
    profile.asked = flag(member(value, "asked")).value_or(profile.asked);
    return profile;
}

std::optional<PanelSize> read_panel_size(json const* value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    auto width = whole_number_in(member(*value, "width"), 200, 10000);
    auto height = whole_number_in(member(*value, "height"), 200, 10000);
    // Width and height stand or fall together: 800 by 100 is refused as a whole because 100 is
    // below 200.
    if (!width || !height)
        return std::nullopt;
    return PanelSize { *width, *height };
}

Settings read_settings(json const& value)
{
    Settings settings;
    if (!value.is_object()) {
        // nullptr becomes a JSON null for the first two readers and a null pointer for the third;
        // each then gives its defaults or nothing.
        settings.reminders = read_reminder_settings(nullptr);
        settings.profile = read_profile(nullptr);
        settings.panel_size = read_panel_size(nullptr);
        return settings;
    }
    settings.avatar_positions = read_avatar_positions(member(value, "avatarPositions"));
    settings.sources = read_sources(member(value, "sources"));
    // "suggested" is still accepted as input but becomes "tasks", so it is not written out again.
    // An unknown word leaves the default group.
    if (auto group = word(member(value, "group"), { "tasks", "reply", "weekly", "suggested" }))
        settings.group = *group == "suggested" ? "tasks" : *group;
    settings.mascot_size
        = whole_number(member(value, "mascotSize"))
              .and_then([](int64_t size) -> std::optional<int64_t> {
                  // Only these five sizes are accepted; 200 is not rounded to a neighbour but
                  // gives the default 112.
                  bool known = size == 84 || size == 112 || size == 168 || size == 300 || size == 420;
                  return known ? std::optional(size) : std::nullopt;
              })
              .value_or(settings.mascot_size);
    settings.motion
        = word(member(value, "motion"), { "natural", "gentle", "reduced" }).value_or(settings.motion);
    settings.colorway
        = word(member(value, "colorway"), { "blue", "green", "rose" }).value_or(settings.colorway);
    settings.theme = word(member(value, "theme"), { "system", "light", "dark" }).value_or(settings.theme);
    settings.avatar_pos = read_point(member(value, "avatarPos"));
    // Any whole number is kept, without a range check; a missing or unfit one leaves the display
    // absent.
    settings.avatar_display = whole_number(member(value, "avatarDisplay"));
    settings.maximized = flag(member(value, "maximized")).value_or(false);
    settings.presentation = flag(member(value, "presentation")).value_or(false);
    settings.allow_capture = flag(member(value, "allowCapture")).value_or(false);
    settings.start_at_login = flag(member(value, "startAtLogin")).value_or(false);
    auto const* reminders = member(value, "reminders");
    // A missing member is replaced by a JSON null, because the reader takes a reference and treats
    // a non-object as all defaults.
    settings.reminders = read_reminder_settings(reminders ? *reminders : json(nullptr));
    auto const* profile = member(value, "profile");
    settings.profile = read_profile(profile ? *profile : json(nullptr));
    settings.panel_size = read_panel_size(member(value, "panelSize"));
    return settings;
}

void serialize_avatar_pos(json& object, std::optional<Point> const& point)
{
    // An absent point is written as null, which read_point turns back into an absent one.
    object["avatarPos"] = point ? json { { "x", point->x }, { "y", point->y } } : json(nullptr);
}

void serialize_avatar_positions(json& object, std::map<std::string, Point> const& positions)
{
    // Starting from an explicit object makes an empty map come out as {} and not as null.
    json map = json::object();
    for (auto const& [key, point] : positions)
        map[key] = { { "x", point.x }, { "y", point.y } };
    object["avatarPositions"] = std::move(map);
}

void serialize_sources(json& object, std::map<std::string, bool> const& sources)
{
    json map = json::object();
    for (auto const& [id, on] : sources)
        map[id] = on;
    object["sources"] = std::move(map);
}

void serialize_days(json& object, std::vector<int64_t> const& days)
{
    // The explicit array matters: an empty list must be written as [], because read_days takes
    // null for a missing value and would bring back Monday to Friday.
    json list = json::array();
    for (auto day : days)
        list.push_back(day);
    object["days"] = std::move(list);
}

json reminders_to_json(ReminderSettings const& reminders)
{
    json object = json::object();
    serialize_days(object, reminders.days);
    object["end"] = reminders.end;
    object["everyMin"] = reminders.every_min;
    object["mode"] = reminders.mode;
    object["on"] = reminders.on;
    // An absent pool is written as the word "all". A null would be read back as the default 5.
    object["pool"] = reminders.pool ? json(*reminders.pool) : json("all");
    object["speak"] = reminders.speak;
    object["start"] = reminders.start;
    return object;
}

json profile_to_json(Profile const& profile)
{
    json object = json::object();
    object["asked"] = profile.asked;
    object["name"] = profile.name ? json(*profile.name) : json(nullptr);
    object["weekStart"] = profile.week_start;
    return object;
}

void serialize_reminders(json& object, ReminderSettings const& reminders)
{
    object["reminders"] = reminders_to_json(reminders);
}

void serialize_profile(json& object, Profile const& profile)
{
    object["profile"] = profile_to_json(profile);
}

void serialize_panel_size(json& object, std::optional<PanelSize> const& size)
{
    object["panelSize"]
        = size ? json { { "height", size->height }, { "width", size->width } } : json(nullptr);
}

// Writes every member that read_settings looks up at the top level, with null for absent
// optionals. A new setting needs a line in both functions, or it is lost between saving and
// loading.
json settings_to_json(Settings const& settings)
{
    json object = json::object();
    object["allowCapture"] = settings.allow_capture;
    object["avatarDisplay"] = settings.avatar_display ? json(*settings.avatar_display) : json(nullptr);
    serialize_avatar_pos(object, settings.avatar_pos);
    serialize_avatar_positions(object, settings.avatar_positions);
    object["colorway"] = settings.colorway;
    object["group"] = settings.group;
    object["mascotSize"] = settings.mascot_size;
    object["maximized"] = settings.maximized;
    object["motion"] = settings.motion;
    serialize_panel_size(object, settings.panel_size);
    object["presentation"] = settings.presentation;
    serialize_profile(object, settings.profile);
    serialize_reminders(object, settings.reminders);
    serialize_sources(object, settings.sources);
    object["startAtLogin"] = settings.start_at_login;
    object["theme"] = settings.theme;
    return object;
}

} // namespace zelvo
