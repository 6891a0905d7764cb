// The task channels in the real program: what each argument shape answers,
// what is saved, and the edge cases of undoing, restoring and reminders.

#include "panel/channel_program.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

std::string const t1 = task_row("t1", "Write the report");
std::string const two = t1
    + "INSERT INTO tasks (id, title, grp, source, created_at, position) VALUES ('t2', 'Call Ann', 'tasks', "
      "'manual', "
      "1750000000000, 2);";
std::string const done_t1 = task_row("t1", "Write the report", ", done, done_at", ", 1, 1750100000000");
std::string const hinted = task_row("t1", "Write the report", ", hint", ", 'maybe-done'");
std::string const long_title(700, 'a');

std::string const pick_time = "Pick a time within the next year";

class TaskChannel : public ::testing::TestWithParam<ChannelCase> { };

TEST_P(TaskChannel, AnswersSavesAndRefreshes)
{
    run_channel_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Program, TaskChannel,
    ::testing::Values(ChannelCase { "AddPlain", "", "task:add", { { "title", "Buy milk" } }, nullptr, "",
                          "SELECT grp FROM tasks WHERE title = 'Buy milk'", "tasks", true },
        ChannelCase { "AddToAnUnknownList", "", "task:add", { { "title", "Buy milk" }, { "group", "inbox" } },
            nullptr, "", "SELECT grp FROM tasks WHERE title = 'Buy milk'", "tasks", true },
        ChannelCase { "AddToDelivery", "", "task:add", { { "title", "Ship" }, { "group", "weekly" } },
            nullptr, "", "SELECT grp FROM tasks WHERE title = 'Ship'", "weekly", true },
        ChannelCase { "AddBlankTitle", "", "task:add", { { "title", " \t " } }, nullptr,
            "A task needs a title", "SELECT count(*) FROM tasks", "0" },
        ChannelCase { "AddNull", "", "task:add", nullptr, nullptr, "A task needs a title" },
        ChannelCase {
            "AddTitleNotText", "", "task:add", { { "title", 5 } }, nullptr, "A task needs a title" },
        ChannelCase { "AddOverLongTitle", "", "task:add", { { "title", long_title } }, nullptr, "",
            "SELECT length(title) FROM tasks", "500" },
        ChannelCase { "AddUnderAMissingParent", "", "task:add",
            { { "title", "Sub" }, { "parentId", "nope" } }, nullptr,
            "Sub-items go one level deep, under an existing task" },
        ChannelCase { "AddUnderAParent", t1, "task:add", { { "title", "Sub" }, { "parentId", "t1" } },
            nullptr, "", "SELECT parent_id FROM tasks WHERE title = 'Sub'", "t1", true },
        ChannelCase { "AddParentIdNotText", t1, "task:add", { { "title", "Sub" }, { "parentId", 1 } },
            nullptr, "", "SELECT coalesce(parent_id, 'top') FROM tasks WHERE title = 'Sub'", "top" },
        ChannelCase { "ToggleOpensDone", t1, "task:toggle", "t1", nullptr, "",
            "SELECT done FROM tasks WHERE id = 't1'", "1", true },
        ChannelCase { "ToggleDoneReopens", done_t1, "task:toggle", "t1", nullptr, "",
            "SELECT coalesce(done_at, 'none') FROM tasks WHERE id = 't1'", "none", true },
        ChannelCase { "ToggleNumber", t1, "task:toggle", 5, nullptr, "Unknown task",
            "SELECT done FROM tasks WHERE id = 't1'", "0" },
        ChannelCase { "ToggleObject", t1, "task:toggle", { { "id", "t1" } }, nullptr, "Unknown task" },
        ChannelCase { "ToggleSlackToDoQueuesComplete",
            task_row("t1", "Slack", ", source, source_id", ", 'slack', 'Td1'"), "task:toggle", "t1", nullptr,
            "", "SELECT action FROM outbox WHERE source_id = 'Td1'", "complete" },
        ChannelCase { "RemoveToTrash", t1, "task:remove", "t1", nullptr, "",
            "SELECT deleted_at FROM tasks WHERE id = 't1'", std::to_string(channel_now), true },
        ChannelCase { "RemoveAgainKeepsTheTrashTime",
            task_row("t1", "Gone", ", deleted_at", ", 1750200000000"), "task:remove", "t1", nullptr, "",
            "SELECT deleted_at FROM tasks WHERE id = 't1'", "1750200000000" },
        ChannelCase { "RemoveUnknown", "", "task:remove", "nope", nullptr, "Unknown task" },
        ChannelCase { "RestoreWithSubItems",
            task_row("t1", "Parent", ", deleted_at", ", 1750200000000")
                + task_row("s1", "Sub one", ", parent_id, deleted_at", ", 't1', 1750200000000")
                + task_row("s2", "Sub two", ", parent_id, deleted_at", ", 't1', 1750200000000"),
            "task:restore", "t1", nullptr, "", "SELECT count(*) FROM tasks WHERE deleted_at IS NOT NULL", "0",
            true },
        ChannelCase { "RestoreNull", t1, "task:restore", nullptr, nullptr, "Unknown task" },
        ChannelCase { "ReopenDone", done_t1, "task:reopen", "t1", nullptr, "",
            "SELECT done FROM tasks WHERE id = 't1'", "0", true },
        ChannelCase { "EditTitleAndNotes", t1, "task:edit",
            { { "id", "t1" }, { "title", "New title" }, { "notes", "Line one\r\n\r\n\r\nLine two" } },
            nullptr, "", "SELECT title || '|' || notes FROM tasks WHERE id = 't1'",
            "New title|Line one\n\nLine two", true },
        ChannelCase { "EditWithAForeignMember", t1, "task:edit",
            { { "id", "t1" }, { "title", "New" }, { "color", "red" } }, nullptr, "Not allowed",
            "SELECT title FROM tasks WHERE id = 't1'", "Write the report" },
        ChannelCase { "EditToSuggestions", t1, "task:edit", { { "id", "t1" }, { "group", "suggested" } },
            nullptr, "Unknown list" },
        ChannelCase { "EditToItsOwnList", t1, "task:edit", { { "id", "t1" }, { "group", "tasks" } }, nullptr,
            "", "SELECT grp FROM tasks WHERE id = 't1'", "tasks", true },
        ChannelCase { "EditToDelivery", t1, "task:edit", { { "id", "t1" }, { "group", "weekly" } }, nullptr,
            "", "SELECT grp FROM tasks WHERE id = 't1'", "weekly" },
        ChannelCase { "EditBlankNotesClear", task_row("t1", "Report", ", notes", ", 'old'"), "task:edit",
            { { "id", "t1" }, { "notes", " \n\n \r\n" } }, nullptr, "",
            "SELECT notes FROM tasks WHERE id = 't1'", std::nullopt },
        ChannelCase {
            "EditNotesNotText", t1, "task:edit", { { "id", "t1" }, { "notes", 3 } }, nullptr, "Bad details" },
        ChannelCase { "EditTitleNotText", t1, "task:edit", { { "id", "t1" }, { "title", nullptr } }, nullptr,
            "Bad title" },
        ChannelCase { "EditTrashedTask", task_row("t1", "Gone", ", deleted_at", ", 1750200000000"),
            "task:edit", { { "id", "t1" }, { "title", "x" } }, nullptr, "Unknown task" },
        ChannelCase { "EditNotAnObject", t1, "task:edit", "t1", nullptr, "Unknown task" },
        ChannelCase { "RemindOneMinuteAgo", t1, "task:remind",
            { { "id", "t1" }, { "at", channel_now - 60'000 } }, { { "ok", true } }, "",
            "SELECT remind_at FROM tasks WHERE id = 't1'", std::to_string(channel_now - 60'000), true },
        ChannelCase { "Remind61SecondsAgo", t1, "task:remind",
            { { "id", "t1" }, { "at", channel_now - 61'000 } }, { { "ok", false }, { "error", pick_time } },
            "", "SELECT remind_at FROM tasks WHERE id = 't1'", std::nullopt },
        ChannelCase { "RemindFractionalRounds", t1, "task:remind",
            { { "id", "t1" }, { "at", static_cast<double>(channel_now) + 1000.6 } }, { { "ok", true } }, "",
            "SELECT remind_at FROM tasks WHERE id = 't1'", std::to_string(channel_now + 1001) },
        ChannelCase { "RemindHuge", t1, "task:remind", { { "id", "t1" }, { "at", 1e300 } },
            { { "ok", false }, { "error", pick_time } } },
        ChannelCase { "RemindNullClears", task_row("t1", "Report", ", remind_at", ", 1750262500000"),
            "task:remind", { { "id", "t1" }, { "at", nullptr } }, { { "ok", true } }, "",
            "SELECT remind_at FROM tasks WHERE id = 't1'", std::nullopt },
        ChannelCase { "RemindTextClears", task_row("t1", "Report", ", remind_at", ", 1750262500000"),
            "task:remind", { { "id", "t1" }, { "at", "1750262500000" } }, { { "ok", true } }, "",
            "SELECT remind_at FROM tasks WHERE id = 't1'", std::nullopt },
        ChannelCase { "RemindUnknown", "", "task:remind", { { "id", "x" }, { "at", nullptr } },
            { { "ok", false }, { "error", "Unknown task" } } },
        ChannelCase { "GroupToReplies", t1, "task:group", { { "id", "t1" }, { "group", "reply" } }, nullptr,
            "", "SELECT grp FROM tasks WHERE id = 't1'", "reply", true },
        ChannelCase { "GroupUnknown", t1, "task:group", { { "id", "t1" }, { "group", "Tasks" } }, nullptr,
            "Unknown group" },
        ChannelCase { "NestUnderATask", two, "task:nest", { { "id", "t2" }, { "parentId", "t1" } }, nullptr,
            "", "SELECT parent_id FROM tasks WHERE id = 't2'", "t1", true },
        ChannelCase { "NestMissingParent", two, "task:nest", { { "id", "t2" } }, nullptr,
            "A task with no sub-items goes under a top-level task" },
        ChannelCase { "RenameOverLong", t1, "task:rename", { { "id", "t1" }, { "title", long_title } },
            nullptr, "", "SELECT length(title) FROM tasks WHERE id = 't1'", "500", true },
        ChannelCase { "RenameBlank", t1, "task:rename", { { "id", "t1" }, { "title", "  " } }, nullptr,
            "A task needs a title" },
        ChannelCase { "MoveBefore", two, "task:move", { { "id", "t2" }, { "beforeId", "t1" } }, nullptr, "",
            "SELECT group_concat(id, ',') FROM (SELECT id FROM tasks ORDER BY position)", "t2,t1", true },
        ChannelCase { "MoveBeforeNumberMovesLast", two, "task:move", { { "id", "t1" }, { "beforeId", 2 } },
            nullptr, "", "SELECT group_concat(id, ',') FROM (SELECT id FROM tasks ORDER BY position)",
            "t2,t1" },
        ChannelCase { "MoveAmongOthers", two + task_row("w1", "Weekly"), "task:move",
            { { "id", "t1" }, { "beforeId", "nope" } }, nullptr, "A task moves only among its own siblings" },
        ChannelCase { "HintWithoutHint", t1, "hint:answer", { { "id", "t1" }, { "done", true } }, nullptr, "",
            "SELECT done FROM tasks WHERE id = 't1'", "0" },
        ChannelCase { "HintDone", hinted, "hint:answer", { { "id", "t1" }, { "done", true } }, nullptr, "",
            "SELECT done || coalesce(hint, '-') FROM tasks WHERE id = 't1'", "1-", true },
        ChannelCase { "HintNotDone", hinted, "hint:answer", { { "id", "t1" }, { "done", "yes" } }, nullptr,
            "", "SELECT done || coalesce(hint, '-') FROM tasks WHERE id = 't1'", "0-", true },
        ChannelCase { "OpenPlainHttp", task_row("t1", "Link", ", url", ", 'http://example.com/a'"),
            "task:openSource", "t1", { { "ok", false }, { "error", "Nothing to open for this task" } } },
        ChannelCase { "OpenNothing", t1, "task:openSource", "t1",
            { { "ok", false }, { "error", "Nothing to open for this task" } } },
        ChannelCase {
            "OpenGone", "", "task:openSource", "t1", { { "ok", false }, { "error", "That task is gone" } } },
        ChannelCase { "OpenShortEntryId",
            task_row("t1", "Mail", ", open_ref", ", '{\"kind\":\"outlook\",\"entryId\":\"A\"}'"),
            "task:openSource", "t1", { { "ok", false }, { "error", "Nothing to open for this task" } } },
        ChannelCase { "NameInAnotherCase", t1, "Task:toggle", "t1", nullptr, "Unknown request" },
        ChannelCase { "NameWithATrailingBlank", t1, "task:toggle ", "t1", nullptr, "Unknown request" }),
    case_name);

// Toggling twice is the page's Undo: the task is open again and the Slack
// to-do's one outbox row holds the latest wish.
TEST(TaskChannelProgram, ToggleTwiceUndoes)
{
    ChannelProgram program;
    program.start(task_row("t1", "Slack", ", source, source_id", ", 'slack', 'Td1'"));
    EXPECT_TRUE(program.call("task:toggle", "t1").value("ok", false));
    EXPECT_TRUE(program.call("task:toggle", "t1").value("ok", false));
    EXPECT_EQ(program.saved("SELECT done || coalesce(done_at, '-') FROM tasks WHERE id = 't1'"), "0-");
    EXPECT_EQ(program.saved("SELECT count(*) || action FROM outbox"), "1reopen");
}

// A done task restored with two open sub-items asks Slack to complete the
// task and reopen each sub-item.
TEST(TaskChannelProgram, RestoreTellsSlackEachFamilyMembersState)
{
    ChannelProgram program;
    program.start(task_row("t1", "Parent", ", source, source_id, done, done_at, deleted_at",
                      ", 'slack', 'Tp', 1, 1750100000000, 1750200000000")
        + task_row("s1", "Sub one", ", source, source_id, parent_id, deleted_at",
            ", 'slack', 'Ts1', 't1', 1750200000000")
        + task_row("s2", "Sub two", ", source, source_id, parent_id, deleted_at",
            ", 'slack', 'Ts2', 't1', 1750200000000"));
    EXPECT_TRUE(program.call("task:restore", "t1").value("ok", false));
    EXPECT_EQ(program.saved("SELECT group_concat(source_id || ':' || action, ',') FROM (SELECT * FROM outbox "
                            "ORDER BY source_id)"),
        "Tp:complete,Ts1:reopen,Ts2:reopen");
}

// An https link opens through the desktop's link opener, never a shell.
TEST(TaskChannelProgram, OpensAnHttpsLinkInTheBrowser)
{
    ChannelProgram program;
    program.start(task_row("t1", "Link", ", url", ", 'https://example.com/a?b=1'"));
    EXPECT_EQ(program.call("task:openSource", "t1")["value"], (json { { "ok", true } }));
    EXPECT_TRUE(program.child->wait_output([](json const& line) {
        return line.value("type", "") == "open-link" && line.value("url", "") == "https://example.com/a?b=1";
    }));
}

// Two edits of each task sent back to back, without waiting for an answer:
// the page's delete then Undo, two quick renames, a toggle and its Undo.
struct BackToBackCase {
    char const* name;
    std::string first_channel;
    std::string second_channel;
    nlohmann::json (*first_arg)(std::string const& id);
    nlohmann::json (*second_arg)(std::string const& id);
    std::string wrong_rows_sql; // how many tasks ended in the first edit's state
};

class BackToBackEdits : public ::testing::TestWithParam<BackToBackCase> { };

TEST_P(BackToBackEdits, TakeEffectInTheOrderTheWindowSentThem)
{
    auto const& c = GetParam();
    constexpr int tasks = 200;
    std::string rows;
    for (int i = 0; i < tasks; ++i)
        rows += task_row("t" + std::to_string(i), "Task " + std::to_string(i));
    ChannelProgram program;
    program.start(rows);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto const invoke = [&](int id, std::string const& channel, nlohmann::json arg) {
        program.child->send({ { "id", id }, { "op", "invoke" }, { "window", "panel" },
            { "url", "zelvo://localhost/panel.html" }, { "command", "panel" },
            { "args", { { "channel", channel }, { "arg", std::move(arg) } } } });
    };
    constexpr int first_id = 100000;
    for (int i = 0; i < tasks; ++i) {
        std::string const id = "t" + std::to_string(i);
        invoke(first_id + 2 * i, c.first_channel, c.first_arg(id));
        invoke(first_id + 2 * i + 1, c.second_channel, c.second_arg(id));
    }
    for (int id = first_id; id < first_id + 2 * tasks; ++id) {
        auto answer = program.child->wait_output([id](nlohmann::json const& line) {
            return line.value("type", "") == "answer" && line.value("id", nlohmann::json()) == id;
        });
        ASSERT_TRUE(answer) << id;
        EXPECT_TRUE(answer->value("ok", false)) << answer->dump();
    }
    EXPECT_EQ(program.saved(c.wrong_rows_sql), "0");
}

INSTANTIATE_TEST_SUITE_P(Program, BackToBackEdits,
    ::testing::Values(BackToBackCase { "RemoveThenRestore", "task:remove", "task:restore",
                          [](std::string const& id) { return nlohmann::json(id); },
                          [](std::string const& id) { return nlohmann::json(id); },
                          "SELECT count(*) FROM tasks WHERE deleted_at IS NOT NULL" },
        BackToBackCase { "RenameTwice", "task:rename", "task:rename",
            [](std::string const& id) {
                return nlohmann::json { { "id", id }, { "title", "First" } };
            },
            [](std::string const& id) {
                return nlohmann::json { { "id", id }, { "title", "Second" } };
            },
            "SELECT count(*) FROM tasks WHERE title <> 'Second'" },
        BackToBackCase { "ToggleThenUndo", "task:toggle", "task:toggle",
            [](std::string const& id) { return nlohmann::json(id); },
            [](std::string const& id) { return nlohmann::json(id); },
            "SELECT count(*) FROM tasks WHERE done <> 0" }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvo::testing
