// The history, trash, profile, rules, proposals, notices and filtered-mail
// channels in the real program: argument shapes, refusals, what is saved,
// the refresh, and paging by cursor.

#include "panel/channel_program.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <set>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// Gives a parenthesised subquery, so it can be one operand in a longer expression. json_extract
// turns a JSON true into 1, which is why the cases compare "asked" with "1". A missing member or
// settings row gives NULL, and NULL makes a whole || chain NULL, so the blank-name case wraps it
// in coalesce.
std::string profile(std::string const& member)
{
    return "(SELECT CAST(json_extract(value, '$.profile." + member
        + "') AS TEXT) FROM meta WHERE key = 'settings')";
}

// The id is fixed at 1 so the rule cases can name it in their payload. The paused column is left
// out and starts at 0, which the refused pause cases read back.
std::string const rule_one
    = "INSERT INTO rules (id, kind, value, text, created_at) VALUES (1, 'ignore-sender', "
      "'spam@x.example', 'Ignore mail from spam@x.example', 1750000000000);";
// The id is quoted here but the link is pasted in as SQL, so a caller passes NULL or a literal
// with its own quotes. read_at and clicked_at are left out and start as NULL. The closing
// semicolon lets several rows be joined into one seed.
std::string notice_row(std::string const& id, std::string const& link)
{
    return fmt::format(
        "INSERT INTO notices (id, kind, title, body, link, sent_at, expires_at, received_at) VALUES "
        "('{}', 'info', 'News', 'Body', {}, 1750000000000, 1850000000000, 1750000000000);",
        id, link);
}
// No ledger row is seeded with it, so the "restored" verdict that FilteredRestored reads has to
// come from the channel itself.
std::string const filtered_m1 = "INSERT INTO filtered (source_id, subject, sender, reason, at) VALUES ('m1', "
                                "'Quarterly numbers', 'boss@acme.example', 'rule', 1750000000000);";

class HistoryChannel : public ::testing::TestWithParam<ChannelCase> { };

TEST_P(HistoryChannel, AnswersSavesAndRefreshes)
{
    run_channel_case(GetParam());
}

// Types are matched strictly: the text "true" counts as no and makes no rule, and an id given as
// 1.0, as "1" or as a number too large for int64_t leaves the rule alone. A weekStart of 9 ends as
// 1, not as the earlier 3, while the name Ann stays. A null profile still sets asked. A notice on
// another host is refused yet gets its clicked_at; one without a link does not. An unknown
// proposal key stores nothing.
INSTANTIATE_TEST_SUITE_P(Program, HistoryChannel,
    ::testing::Values(ChannelCase { "HistoryEmpty", "", "history:list", nullptr, json::array(), "" },
        ChannelCase {
            "HistoryBadCursor", "", "history:list", { { "at", "5" }, { "id", "x" } }, json::array(), "" },
        ChannelCase { "TrashEmpty", "", "trash:list", 7, json::array(), "" },
        ChannelCase { "ProfileWeekStartOutOfRange", "", "profile:set", { { "weekStart", 9 } }, nullptr, "",
            profile("weekStart") + " || ':' || " + profile("name") + " || ':' || " + profile("asked"),
            "1:Ann:1", true,
            { { "profile", { { "name", "Ann" }, { "weekStart", 3 }, { "asked", false } } } } },
        ChannelCase { "ProfileBlankNameClears", "", "profile:set", { { "name", "" } }, nullptr, "",
            "SELECT coalesce(" + profile("name") + ", 'none')", "none", true,
            { { "profile", { { "name", "Ann" } } } } },
        ChannelCase { "ProfileNameCleaned", "", "profile:set", { { "name", "  Ann \n Lee  " } }, nullptr, "",
            profile("name"), "Ann Lee" },
        ChannelCase { "ProfileNull", "", "profile:set", nullptr, nullptr, "", profile("asked"), "1", false,
            { { "profile", { { "asked", false } } } } },
        ChannelCase { "NoticesRead", notice_row("n1", "NULL"), "notices:read", nullptr, nullptr, "",
            "SELECT read_at FROM notices", std::to_string(channel_now), true },
        ChannelCase { "NoticeWithoutLink", notice_row("n1", "NULL"), "notice:open", "n1",
            { { "ok", false }, { "error", "Nothing to open" } }, "", "SELECT clicked_at FROM notices",
            std::nullopt },
        ChannelCase { "NoticeOnAnotherHost", notice_row("n1", "'https://elsewhere.example/news'"),
            "notice:open", "n1", { { "ok", false }, { "error", "Nothing to open" } }, "",
            "SELECT clicked_at FROM notices", std::to_string(channel_now), true },
        ChannelCase {
            "NoticeUnknown", "", "notice:open", 5, { { "ok", false }, { "error", "Nothing to open" } } },
        ChannelCase { "ProposalYes", "", "proposal:answer",
            { { "key", "ignore-sender:spam@x.example" }, { "yes", true } }, nullptr, "",
            "SELECT kind || '|' || text FROM rules", "ignore-sender|Ignore mail from spam@x.example", true },
        ChannelCase { "ProposalYesByText", "", "proposal:answer",
            { { "key", "ignore-sender:spam@x.example" }, { "yes", "true" } }, nullptr, "",
            "SELECT answer || (SELECT count(*) FROM rules) FROM proposals", "no0" },
        ChannelCase { "ProposalUnknown", "", "proposal:answer", { { "key", "nonsense" }, { "yes", true } },
            nullptr, "", "SELECT count(*) FROM proposals", "0", true },
        ChannelCase { "PauseById", rule_one, "rules:pause", { { "id", 1 }, { "paused", true } }, nullptr, "",
            "SELECT paused FROM rules", "1", true },
        ChannelCase { "PauseByFloatingId", rule_one, "rules:pause", { { "id", 1.0 }, { "paused", true } },
            nullptr, "", "SELECT paused FROM rules", "0" },
        ChannelCase { "PauseHugeId", rule_one, "rules:pause",
            { { "id", 18446744073709551615ULL }, { "paused", true } }, nullptr, "",
            "SELECT paused FROM rules", "0" },
        ChannelCase {
            "DeleteById", rule_one, "rules:delete", 1, nullptr, "", "SELECT count(*) FROM rules", "0", true },
        ChannelCase {
            "DeleteByText", rule_one, "rules:delete", "1", nullptr, "", "SELECT count(*) FROM rules", "1" },
        ChannelCase { "FilteredRestored", filtered_m1, "filtered:restore", "m1", nullptr, "",
            "SELECT (SELECT grp || '|' || title FROM tasks WHERE source = 'mail' AND source_id = 'm1') || "
            "'|' || "
            "(SELECT verdict FROM ledger WHERE source_id = 'm1') || '|' || (SELECT count(*) FROM filtered)",
            "suggested|Quarterly numbers|restored|0", true },
        ChannelCase { "FilteredUnknown", filtered_m1, "filtered:restore", "m2", nullptr, "",
            "SELECT count(*) FROM filtered", "1", true }),
    case_name);

// 150 done tasks, fifty of them done at the same moment: two pages, each row
// once, newest first, the tie broken by the id.
TEST(HistoryChannelProgram, PagesByCursorWithoutRepeats)
{
    std::string rows;
    // The ids are zero-padded so that they sort as text in number order. Tasks 0 to 49 share
    // 1750100000000, and later ones add their number, up to 1750100000149 for t149. The first page
    // therefore runs from t149 to t050, and the tied fifty fill the second.
    for (int i = 0; i < 150; ++i)
        rows += task_row(fmt::format("t{:03}", i), fmt::format("Task {}", i), ", done, done_at",
            fmt::format(", 1, {}", i < 50 ? 1750100000000 : 1750100000000 + i));
    ChannelProgram program;
    program.start(rows);
    auto const first = program.call("history:list", nullptr)["value"];
    // Fatal, because back() on an empty array would be undefined.
    ASSERT_EQ(first.size(), 100u);
    auto const& last = first.back();
    // The cursor is the time and id of the last row seen, here t050, and the next page starts
    // strictly after it.
    auto const second
        = program.call("history:list", { { "at", last["doneAt"] }, { "id", last["id"] } })["value"];
    ASSERT_EQ(second.size(), 50u);
    // One set serves both pages: insert reports false for an id it already holds, so a repeat
    // within or across pages fails.
    std::set<std::string> seen;
    for (auto const* page : { &first, &second })
        for (auto const& row : *page)
            EXPECT_TRUE(seen.insert(row["id"].get<std::string>()).second) << row["id"];
    EXPECT_EQ(first.front()["id"], "t149");
    EXPECT_EQ(second.back()["id"], "t000");
    // This cursor sits inside the tie. Forty-nine other tasks have the same time, so the page is
    // empty only if the id is compared as well.
    auto const after = program.call("history:list", { { "at", second.back()["doneAt"] }, { "id", "t000" } });
    EXPECT_EQ(after["value"], json::array());
}

// Restoring a filtered mail a second time finds nothing to restore.
TEST(HistoryChannelProgram, RestoresAFilteredMailOnce)
{
    ChannelProgram program;
    program.start(filtered_m1);
    EXPECT_TRUE(program.call("filtered:restore", "m1").value("ok", false));
    // The second call also answers ok, so the answer cannot tell the two apart; the single task
    // row counted below does.
    EXPECT_TRUE(program.call("filtered:restore", "m1").value("ok", false));
    EXPECT_EQ(program.saved("SELECT count(*) FROM tasks WHERE source_id = 'm1'"), "1");
}

// Only links on the notice domain open, on its default port.
TEST(HistoryChannelProgram, OpensNoticeLinksOnTheNoticeDomainOnly)
{
    ChannelProgram program;
    // Port 443 is the default for https, so n1 opens and its link goes out without the port. n2 is
    // refused for port 8443 and n3 for plain http, although both name the right host.
    program.start(notice_row("n1", "'https://news.zelvo.example:443/a'")
            + notice_row("n2", "'https://zelvo.example:8443/a'")
            + notice_row("n3", "'http://zelvo.example/a'"),
        json::object(), { { "noticeDomain", "zelvo.example" } });
    EXPECT_EQ(program.call("notice:open", "n1")["value"], (json { { "ok", true } }));
    // The link leaves as a separate output line of the child process, so the test waits for it.
    EXPECT_TRUE(program.child->wait_output([](json const& line) {
        return line.value("type", "") == "open-link"
            && line.value("url", "") == "https://news.zelvo.example/a";
    }));
    json const refused { { "ok", false }, { "error", "Nothing to open" } };
    EXPECT_EQ(program.call("notice:open", "n2")["value"], refused);
    EXPECT_EQ(program.call("notice:open", "n3")["value"], refused);
    // Refused clicks are recorded too, so the count is three and not one.
    EXPECT_EQ(program.saved("SELECT count(*) FROM notices WHERE clicked_at IS NOT NULL"), "3");
}

} // namespace
} // namespace zelvo::testing
