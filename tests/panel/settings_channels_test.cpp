// The settings, source, sign-in, fetch and update channels in the real
// program: argument shapes, refusals, what is saved and the refresh.

#include "panel/channel_program.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

std::string setting(std::string const& path)
{
    return "(SELECT CAST(json_extract(value, '$." + path + "') AS TEXT) FROM meta WHERE key = 'settings')";
}

class SettingsChannel : public ::testing::TestWithParam<ChannelCase> { };

TEST_P(SettingsChannel, AnswersSavesAndRefreshes)
{
    run_channel_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Program, SettingsChannel,
    ::testing::Values(ChannelCase { "RemindersReplaced", "", "settings:reminders",
                          { { "everyMin", 30 }, { "speak", false } }, nullptr, "",
                          setting("reminders.everyMin") + " || " + setting("reminders.speak"), "300", true },
        ChannelCase { "RemindersFromNonsense", "", "settings:reminders", "often", nullptr, "",
            setting("reminders.everyMin"), "15", true },
        ChannelCase { "RemindersOutOfRange", "", "settings:reminders",
            { { "everyMin", 1e9 }, { "pool", "all" } }, nullptr, "",
            setting("reminders.everyMin") + " || ':' || coalesce(" + setting("reminders.pool") + ", 'all')",
            "15:all" },
        ChannelCase {
            "MotionGentle", "", "settings:motion", "gentle", nullptr, "", setting("motion"), "gentle", true },
        ChannelCase { "MotionCapitalised", "", "settings:motion", "Reduced", nullptr, "", setting("motion"),
            "natural" },
        ChannelCase { "MotionNotText", "", "settings:motion", 1, nullptr, "", setting("motion"), "natural" },
        ChannelCase {
            "ListDelivery", "", "settings:group", "weekly", nullptr, "", setting("group"), "weekly" },
        ChannelCase {
            "ListSuggestions", "", "settings:group", "suggested", nullptr, "", setting("group"), "tasks" },
        ChannelCase { "Maximised", "", "settings:maximized", true, nullptr, "", setting("maximized"), "1" },
        ChannelCase {
            "MaximisedByText", "", "settings:maximized", "true", nullptr, "", setting("maximized"), "0" },
        ChannelCase { "SourceSlackOn", "", "settings:source", { { "id", "slack" }, { "on", true } }, nullptr,
            "", setting("sources.slack"), "1", true },
        ChannelCase { "SourceOnByText", "", "settings:source", { { "id", "jira" }, { "on", "true" } },
            nullptr, "", setting("sources.jira"), "0" },
        ChannelCase { "SourceMailOff", "", "settings:source", { { "id", "mail" }, { "on", false } }, nullptr,
            "", setting("sources.mail"), "0", true, { { "sources", { { "mail", true } } } } },
        ChannelCase { "SourceDeliverables", "", "settings:source",
            { { "id", "deliverables" }, { "on", true } }, nullptr, "",
            "SELECT coalesce(" + setting("sources.deliverables") + ", 'none')", "none" },
        ChannelCase {
            "SourceUnknown", "", "settings:source", "slack", nullptr, "", setting("sources.slack"), "0" },
        ChannelCase { "SignInAMailSource", "", "connector:signIn", "mail",
            { { "ok", false }, { "error", "This source is not built yet" } } },
        ChannelCase { "SignInNothing", "", "connector:signIn", nullptr,
            { { "ok", false }, { "error", "This source is not built yet" } } },
        ChannelCase {
            "SignOutUnknown", "", "connector:signOut", "nope", nullptr, "", "", std::nullopt, true },
        ChannelCase { "CancelUnknown", "", "connector:cancel", "nope", nullptr, "" },
        ChannelCase { "InstallWithNoUpdate", "", "update:install", nullptr,
            { { "ok", false }, { "error", "No update is waiting" } } }),
    case_name);

// "Fetch now" answers once its cycle has ended, which shows the bird
// fetching for at least 800 ms of the program's clock.
TEST(SettingsChannelProgram, FetchNowAnswersAfterItsCycle)
{
    ChannelProgram program;
    program.start();
    program.child->send({ { "op", "invoke" }, { "window", "panel" },
        { "url", "zelvo://localhost/panel.html" }, { "command", "panel" }, { "id", "fetch" },
        { "args", { { "channel", "sync:fetch" }, { "arg", nullptr } } } });
    auto const is_answer = [](json const& line) {
        return line.value("type", "") == "answer" && line.value("id", json()) == "fetch";
    };
    std::optional<json> answer;
    // The cycle reads the clock when it starts, which may be after any one move.
    for (int i = 0; i < 100 && !answer; ++i) {
        program.child->request({ { "op", "clock" }, { "advance", 1000 } });
        answer = program.child->wait_output(is_answer, std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(
        *answer, (json { { "type", "answer" }, { "id", "fetch" }, { "ok", true }, { "value", nullptr } }));
}

} // namespace
} // namespace zelvo::testing
