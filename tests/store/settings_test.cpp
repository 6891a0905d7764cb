/*
 * Checks that stored settings JSON is read field by field into a Settings record and written back
 * in a fixed form. A field that is absent or unacceptable falls back to its default without
 * disturbing the others, so read_settings gives a usable record even for input that is not an
 * object. Most cases sit in one table that drives a single parameterised test, which also writes
 * each result and reads it again. The remaining tests cover the exact text written and the helpers
 * for panel sizes, times and whole numbers.
 */
#include "store/settings.hpp"
#include "store_support.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace zelvo {
namespace {

using nlohmann::json;

// The exact dump of a default record. nlohmann::json keeps object keys sorted, so the text is
// stable, but a new setting or a changed default must be entered here at its sorted place.
constexpr char const* default_settings_text
    = R"({"allowCapture":false,"avatarDisplay":null,"avatarPos":null,"avatarPositions":{},"colorway":"blue",)"
      R"("group":"tasks","mascotSize":112,"maximized":false,"motion":"natural","panelSize":null,)"
      R"("presentation":false,"profile":{"asked":false,"name":null,"weekStart":1},)"
      R"("reminders":{"days":[1,2,3,4,5],"end":"18:00","everyMin":15,"mode":"work","on":true,"pool":5,)"
      R"("speak":true,"start":"09:00"},"sources":{"jira":false,"mail":false,"outlook":false,"slack":false},)"
      R"("startAtLogin":false,"theme":"system"})";

TEST(Settings, AnythingButAnObjectGivesTheDefaults)
{
    for (auto const* text : { "{}", "null", "5", "[1,2]", "\"settings\"", "true" }) {
        auto settings = read_settings(json::parse(text));
        // Comparing with Settings {} alone would not notice a changed default, since both sides
        // would change together; the text on the next line pins the values.
        EXPECT_EQ(settings, Settings {}) << text;
        EXPECT_EQ(settings_to_json(settings).dump(), default_settings_text) << text;
    }
}

// One row of the table. The name labels the test and its failure output, so it should differ from
// the others.
struct FieldCase {
    char const* name;
    char const* stored; // the settings object as JSON text
    // Turns a default record into the expected one. An empty body therefore means that the stored
    // value is refused and the default stays.
    std::function<void(Settings&)> expect;
};

// Whole numbers may be written as 168.0, but fractions and numeric strings are refused. Limits are
// inclusive: everyMin takes 5 to 240 and pool 1 to 1000, with "all" stored as no value. In
// sources, "deliverables" set to true switches outlook on, even beside "outlook":false. If start
// and end are equal, start is kept and end returns to 18:00, so 10:00 and 10:00 become 10:00 and
// 18:00; two times of 18:00 stay equal.
std::vector<FieldCase> const field_cases {
    { "mascotSize float whole", R"({"mascotSize":168.0})", [](Settings& s) { s.mascot_size = 168; } },
    { "mascotSize each allowed", R"({"mascotSize":420})", [](Settings& s) { s.mascot_size = 420; } },
    { "mascotSize not in the set", R"({"mascotSize":100})", [](Settings&) {} },
    { "mascotSize fraction", R"({"mascotSize":168.5})", [](Settings&) {} },
    { "mascotSize string", R"({"mascotSize":"168"})", [](Settings&) {} },
    { "mascotSize huge", R"({"mascotSize":1e300})", [](Settings&) {} },
    { "motion gentle", R"({"motion":"gentle"})", [](Settings& s) { s.motion = "gentle"; } },
    { "motion capitalised", R"({"motion":"Natural"})", [](Settings&) {} },
    { "motion number", R"({"motion":1})", [](Settings&) {} },
    { "colorway rose", R"({"colorway":"rose"})", [](Settings& s) { s.colorway = "rose"; } },
    { "colorway unknown", R"({"colorway":"red"})", [](Settings&) {} },
    { "theme dark", R"({"theme":"dark"})", [](Settings& s) { s.theme = "dark"; } },
    { "theme leading blank", R"({"theme":" dark"})", [](Settings&) {} },
    { "group suggested", R"({"group":"suggested"})", [](Settings&) {} },
    { "group weekly", R"({"group":"weekly"})", [](Settings& s) { s.group = "weekly"; } },
    { "group reply", R"({"group":"reply"})", [](Settings& s) { s.group = "reply"; } },
    { "group unknown", R"({"group":"later"})", [](Settings&) {} },
    { "flags true", R"({"maximized":true,"presentation":true,"allowCapture":true,"startAtLogin":true})",
        [](Settings& s) { s.maximized = s.presentation = s.allow_capture = s.start_at_login = true; } },
    { "flags as numbers", R"({"maximized":1,"presentation":"true","allowCapture":null,"startAtLogin":[]})",
        [](Settings&) {} },
    { "avatarPos", R"({"avatarPos":{"x":-10.5,"y":20}})",
        [](Settings& s) {
            // Coordinates may be negative and fractional, and both must be numbers or the whole
            // point is dropped.
            s.avatar_pos = Point { -10.5, 20 };
        } },
    { "avatarPos without y", R"({"avatarPos":{"x":1}})", [](Settings&) {} },
    { "avatarPos y string", R"({"avatarPos":{"x":1,"y":"2"}})", [](Settings&) {} },
    { "avatarPos not object", R"({"avatarPos":[1,2]})", [](Settings&) {} },
    { "avatarDisplay whole", R"({"avatarDisplay":-3})", [](Settings& s) { s.avatar_display = -3; } },
    { "avatarDisplay float whole", R"({"avatarDisplay":7.0})", [](Settings& s) { s.avatar_display = 7; } },
    { "avatarDisplay fraction", R"({"avatarDisplay":2.5})", [](Settings&) {} },
    { "avatarDisplay saturates", R"({"avatarDisplay":1e300})",
        [](Settings& s) { s.avatar_display = std::numeric_limits<int64_t>::max(); } },
    { "avatarPositions entries one by one",
        R"({"avatarPositions":{"1":{"x":1,"y":2},"a1":{"x":1,"y":2},"-1":{"x":1,"y":2},"":{"x":1,"y":2},)"
        R"("123456789012345678901":{"x":1,"y":2},"12345678901234567890":{"x":3,"y":4},"2":{"x":1},)"
        R"("3":{"x":1,"y":null},"4":5}})",
        [](Settings& s) {
            // A key must be 1 to 20 digits, so the 20-digit key stays, while the 21-digit one,
            // "a1", "-1" and the empty key go. Keys 2, 3 and 4 go for their values. A bad entry
            // does not take the good ones with it.
            s.avatar_positions = { { "1", Point { 1, 2 } }, { "12345678901234567890", Point { 3, 4 } } };
        } },
    { "avatarPositions not object", R"({"avatarPositions":[{"x":1,"y":2}]})", [](Settings&) {} },
    { "sources slack and deliverables", R"({"sources":{"slack":true,"deliverables":true}})",
        [](Settings& s) { s.sources["slack"] = s.sources["outlook"] = true; } },
    { "sources outlook false and deliverables", R"({"sources":{"outlook":false,"deliverables":true}})",
        [](Settings& s) { s.sources["outlook"] = true; } },
    { "sources deliverables not true", R"({"sources":{"deliverables":1}})", [](Settings&) {} },
    { "sources number and unknown key", R"({"sources":{"slack":1,"teams":true,"jira":true}})",
        [](Settings& s) { s.sources["jira"] = true; } },
    { "sources not object", R"({"sources":true})", [](Settings&) {} },
    { "panelSize", R"({"panelSize":{"width":10000,"height":200}})",
        [](Settings& s) {
            // Both sides must be whole numbers from 200 to 10000, and this case uses one limit for
            // each. A single bad side discards the pair.
            s.panel_size = PanelSize { 10000, 200 };
        } },
    { "panelSize too narrow", R"({"panelSize":{"width":199,"height":600}})", [](Settings&) {} },
    { "panelSize too high", R"({"panelSize":{"width":400,"height":10001}})", [](Settings&) {} },
    { "panelSize without height", R"({"panelSize":{"width":400}})", [](Settings&) {} },
    { "panelSize fraction", R"({"panelSize":{"width":400.5,"height":300}})", [](Settings&) {} },
    { "reminders not object", R"({"reminders":7})", [](Settings&) {} },
    { "reminders off", R"({"reminders":{"on":false,"speak":false,"mode":"always"}})",
        [](Settings& s) { s.reminders.on = s.reminders.speak = false, s.reminders.mode = "always"; } },
    { "reminders mode unknown", R"({"reminders":{"mode":"Always"}})", [](Settings&) {} },
    { "everyMin bounds", R"({"reminders":{"everyMin":5}})", [](Settings& s) { s.reminders.every_min = 5; } },
    { "everyMin upper", R"({"reminders":{"everyMin":240}})",
        [](Settings& s) { s.reminders.every_min = 240; } },
    { "everyMin below", R"({"reminders":{"everyMin":4}})", [](Settings&) {} },
    { "everyMin above", R"({"reminders":{"everyMin":241}})", [](Settings&) {} },
    { "pool 1000", R"({"reminders":{"pool":1000}})", [](Settings& s) { s.reminders.pool = 1000; } },
    { "pool 7.0", R"({"reminders":{"pool":7.0}})", [](Settings& s) { s.reminders.pool = 7; } },
    { "pool 0", R"({"reminders":{"pool":0}})", [](Settings&) {} },
    { "pool 1001", R"({"reminders":{"pool":1001}})", [](Settings&) {} },
    { "pool all", R"({"reminders":{"pool":"all"}})", [](Settings& s) { s.reminders.pool.reset(); } },
    { "pool ALL", R"({"reminders":{"pool":"ALL"}})", [](Settings&) {} },
    { "days mixed", R"({"reminders":{"days":[5,1,5,7,-1,2.5,"3",null,[2],4.0]}})",
        [](Settings& s) {
            // The repeated 5 is kept once, 4.0 counts as 4, and 7, -1, 2.5 and the items that are
            // not numbers drop out. An array with nothing usable gives no days at all, whereas a
            // value that is not an array gives the default days.
            s.reminders.days = { 1, 4, 5 };
        } },
    { "days empty", R"({"reminders":{"days":[]}})", [](Settings& s) { s.reminders.days.clear(); } },
    { "days only strings", R"({"reminders":{"days":["1","2"]}})",
        [](Settings& s) { s.reminders.days.clear(); } },
    { "days not array", R"({"reminders":{"days":{"0":1}}})", [](Settings&) {} },
    { "start one hour digit", R"({"reminders":{"start":"9:00"}})", [](Settings&) {} },
    { "start 07:30", R"({"reminders":{"start":"07:30"}})", [](Settings& s) { s.reminders.start = "07:30"; } },
    { "start with line end", R"({"reminders":{"start":"07:30\n"}})", [](Settings&) {} },
    { "start Arabic-Indic digit", R"({"reminders":{"start":"1\u0663:0\u0665"}})",
        [](Settings& s) { s.reminders.start = "1\u0663:0\u0665"; } },
    { "start wide first digit", R"({"reminders":{"start":"\uff11\uff13:00"}})", [](Settings&) {} },
    { "end 24:00", R"({"reminders":{"end":"24:00"}})", [](Settings&) {} },
    { "end 23:59", R"({"reminders":{"end":"23:59"}})", [](Settings& s) { s.reminders.end = "23:59"; } },
    { "end 10:60", R"({"reminders":{"end":"10:60"}})", [](Settings&) {} },
    { "start equals end", R"({"reminders":{"start":"10:00","end":"10:00"}})",
        [](Settings& s) { s.reminders.start = "10:00"; } },
    { "start and end 18:00", R"({"reminders":{"start":"18:00","end":"18:00"}})",
        [](Settings& s) { s.reminders.start = "18:00"; } },
    { "profile", R"({"profile":{"name":"  Ana \t Lee ","weekStart":0,"asked":true}})",
        [](Settings& s) {
            // The name is trimmed and its inner run of blanks becomes one space. A name with
            // nothing but blanks and control characters counts as absent.
            s.profile = Profile { "Ana Lee", 0, true };
        } },
    { "profile name only blanks", R"({"profile":{"name":" \u0001 "}})", [](Settings&) {} },
    { "profile name cut to 60",
        R"({"profile":{"name":"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJXYZ"}})",
        [](Settings& s) {
            // The stored name has 63 letters: six runs of ten, then XYZ, which is cut off.
            s.profile.name = "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ";
        } },
    { "profile name number", R"({"profile":{"name":5}})", [](Settings&) {} },
    { "weekStart 7", R"({"profile":{"weekStart":7}})", [](Settings&) {} },
    { "weekStart -1", R"({"profile":{"weekStart":-1}})", [](Settings&) {} },
    { "weekStart 6.0", R"({"profile":{"weekStart":6.0}})", [](Settings& s) { s.profile.week_start = 6; } },
};

// GoogleTest finds this overload through the namespace of FieldCase, so it must stay beside the
// type. Without it a failure would print the bytes of the struct.
void PrintTo(FieldCase const& c, std::ostream* out)
{
    *out << c.name;
}

// The leading :: is needed because inside zelvo a plain testing:: means the project's own test
// helpers.
class SettingsFieldTest : public ::testing::TestWithParam<FieldCase> { };

// Starts from a default record, applies the row's expect function and compares whole records, so a
// value that leaks into another field fails too.
TEST_P(SettingsFieldTest, ReadsItsValueOrTheDefault)
{
    auto const& c = GetParam();
    Settings expected;
    c.expect(expected);
    auto settings = read_settings(json::parse(c.stored));
    EXPECT_EQ(settings, expected);
    // What is written reads back as the same record.
    EXPECT_EQ(read_settings(settings_to_json(settings)), settings);
}

// GoogleTest allows only letters, digits and underscores in test names, while the row names
// contain blanks and signs, so they go through test_name.
INSTANTIATE_TEST_SUITE_P(Fields, SettingsFieldTest, ::testing::ValuesIn(field_cases),
    [](auto const& info) { return testing::test_name(info.param.name); });

// Fills the members that are empty by default, so that their written form is checked. Keys sort as
// text, which puts display "10" before "2". Coordinates are written as floating-point numbers (-2
// becomes -2.0), panel sizes as whole ones, and an unset pool as "all".
TEST(Settings, WritesEveryMemberSortedWithNullsForAbsentValues)
{
    Settings settings;
    settings.avatar_pos = Point { 1.5, -2 };
    settings.avatar_positions["2"] = Point { 3, 4 };
    settings.avatar_positions["10"] = Point { 5, 6 };
    settings.avatar_display = 10;
    settings.panel_size = PanelSize { 800, 600 };
    settings.reminders.pool.reset();
    settings.profile.name = "Ana";
    auto written = settings_to_json(settings);
    // Counts the top-level members only; those inside profile, reminders and sources are not
    // included.
    EXPECT_EQ(written.size(), 16u);
    EXPECT_EQ(written.dump(),
        R"({"allowCapture":false,"avatarDisplay":10,"avatarPos":{"x":1.5,"y":-2.0},)"
        R"("avatarPositions":{"10":{"x":5.0,"y":6.0},"2":{"x":3.0,"y":4.0}},"colorway":"blue",)"
        R"("group":"tasks","mascotSize":112,"maximized":false,"motion":"natural",)"
        R"("panelSize":{"height":600,"width":800},"presentation":false,)"
        R"("profile":{"asked":false,"name":"Ana","weekStart":1},)"
        R"("reminders":{"days":[1,2,3,4,5],"end":"18:00","everyMin":15,"mode":"work","on":true,"pool":"all",)"
        R"("speak":true,"start":"09:00"},"sources":{"jira":false,"mail":false,"outlook":false,"slack":false},)"
        R"("startAtLogin":false,"theme":"system"})");
    EXPECT_EQ(read_settings(written), settings);
}

// The old key is read into outlook and only outlook is written, so "deliverables" disappears on
// the next save. The unknown source "teams" is dropped as well.
TEST(Settings, DeliverablesSourceIsNeverWrittenBack)
{
    auto settings = read_settings(json::parse(R"({"sources":{"deliverables":true,"teams":true}})"));
    auto sources = settings_to_json(settings)["sources"];
    EXPECT_EQ(sources.dump(), R"({"jira":false,"mail":false,"outlook":true,"slack":false})");
}

// read_panel_size takes a pointer so that a missing value can be passed as null, which gives no
// size. A height of 480.0 is accepted as the whole number 480.
TEST(Settings, PanelSizeFromNoValue)
{
    EXPECT_FALSE(read_panel_size(nullptr));
    json measured = { { "width", 640 }, { "height", 480.0 } };
    EXPECT_EQ(read_panel_size(&measured), (PanelSize { 640, 480 }));
}

// The fallback is returned when the container is not an object, when the value is not a string,
// and when the string is not exactly a two-digit hour, a colon and two-digit minutes. Blanks are
// not trimmed, so "23:05 " is refused.
TEST(Settings, TimeSettingFallsBackForAnythingButAMatchingString)
{
    EXPECT_EQ(read_time_setting(json::parse(R"({"at":"23:05"})"), "at", "01:00"), "23:05");
    EXPECT_EQ(read_time_setting(json::parse(R"({"at":2305})"), "at", "01:00"), "01:00");
    EXPECT_EQ(read_time_setting(json::parse(R"(["23:05"])"), "at", "01:00"), "01:00");
    EXPECT_EQ(read_time_setting(json::parse(R"({"at":"23:05 "})"), "at", "01:00"), "01:00");
    EXPECT_EQ(read_time_setting(json::parse(R"({"at":"2:05"})"), "at", "01:00"), "01:00");
}

// Separates values that are not whole numbers, which give nothing, from whole numbers that do not
// fit, which are clamped to the nearest int64_t limit.
TEST(JsonWholeNumber, WholeFiniteNumbersOnly)
{
    EXPECT_EQ(json_whole_number(json(5)), 5);
    EXPECT_EQ(json_whole_number(json(-5)), -5);
    EXPECT_EQ(json_whole_number(json(5.0)), 5);
    EXPECT_EQ(json_whole_number(json(5.5)), std::nullopt);
    EXPECT_EQ(json_whole_number(json("5")), std::nullopt);
    EXPECT_EQ(json_whole_number(json(nullptr)), std::nullopt);
    // The largest unsigned value must be clamped; a plain conversion to int64_t would turn it into
    // -1.
    EXPECT_EQ(
        json_whole_number(json(std::numeric_limits<uint64_t>::max())), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(json_whole_number(json(-1e300)), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(json_whole_number(json(1e300)), std::numeric_limits<int64_t>::max());
    // Too large for 32 bits, so narrowing to int anywhere on the way would show here.
    EXPECT_EQ(json_whole_number(json(1700000000123LL)), 1700000000123LL);
}

} // namespace
} // namespace zelvo
