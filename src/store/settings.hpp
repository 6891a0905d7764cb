#pragma once

// The user's settings: one record stored as one JSON object under the meta key
// "settings". Readers never fail: every value that has the wrong JSON type or
// lies outside its set takes its own default, and bad list or map entries are
// dropped one by one.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

struct Point {
    double x { 0 };
    double y { 0 };

    bool operator==(Point const&) const = default;
};

struct PanelSize {
    int64_t width { 0 };
    int64_t height { 0 };

    bool operator==(PanelSize const&) const = default;
};

struct ReminderSettings {
    bool on { true };
    int64_t every_min { 15 };
    // A round picks among the first `pool` To do tasks; absent means "all".
    std::optional<int64_t> pool { 5 };
    std::string mode { "work" };
    // Week days of the work window, 0 Sunday to 6 Saturday, ascending, no repeats.
    std::vector<int64_t> days { 1, 2, 3, 4, 5 };
    std::string start { "09:00" };
    std::string end { "18:00" };
    bool speak { true };

    bool operator==(ReminderSettings const&) const = default;
};

struct Profile {
    std::optional<std::string> name;
    int64_t week_start { 1 };
    bool asked { false };

    bool operator==(Profile const&) const = default;
};

struct Settings {
    int64_t mascot_size { 112 };
    std::string motion { "natural" };
    std::string colorway { "blue" };
    std::string theme { "system" };
    std::optional<Point> avatar_pos;
    // Display number (decimal text) to the bird's position on it.
    std::map<std::string, Point> avatar_positions;
    std::optional<int64_t> avatar_display;
    std::string group { "tasks" };
    bool maximized { false };
    bool presentation { false };
    bool allow_capture { false };
    bool start_at_login { false };
    // Always exactly "jira", "mail", "outlook" and "slack".
    std::map<std::string, bool> sources { { "jira", false }, { "mail", false }, { "outlook", false },
        { "slack", false } };
    ReminderSettings reminders;
    Profile profile;
    std::optional<PanelSize> panel_size;

    bool operator==(Settings const&) const = default;
};

Settings read_settings(nlohmann::json const& value);
ReminderSettings read_reminder_settings(nlohmann::json const& value);
Profile read_profile(nlohmann::json const& value);
// `value` is null when the member is missing altogether.
std::optional<PanelSize> read_panel_size(nlohmann::json const* value);
// The member `key` of `value` when it is an "HH:MM" time of day, else `fallback`.
std::string read_time_setting(nlohmann::json const& value, std::string_view key, std::string_view fallback);
// "HH:MM" with hours 00 to 23 and minutes 00 to 59; the second digit of each may
// be any Unicode decimal digit.
bool is_time_of_day(std::string_view text);

// A JSON number that is finite and whole, as a signed 64-bit integer
// (saturating at the limits); absent for anything else.
std::optional<int64_t> json_whole_number(nlohmann::json const& value);

nlohmann::json settings_to_json(Settings const& settings);
nlohmann::json reminders_to_json(ReminderSettings const& reminders);
nlohmann::json profile_to_json(Profile const& profile);

// Each adds its one member to `object`.
void serialize_avatar_pos(nlohmann::json& object, std::optional<Point> const& point);
void serialize_avatar_positions(nlohmann::json& object, std::map<std::string, Point> const& positions);
void serialize_sources(nlohmann::json& object, std::map<std::string, bool> const& sources);
void serialize_reminders(nlohmann::json& object, ReminderSettings const& reminders);
void serialize_profile(nlohmann::json& object, Profile const& profile);
void serialize_panel_size(nlohmann::json& object, std::optional<PanelSize> const& size);
void serialize_days(nlohmann::json& object, std::vector<int64_t> const& days);

} // namespace zelvo
