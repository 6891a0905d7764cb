// The channels whose effects reach past the program's own output: the bird's
// updates, the setters and readers other features register, the mail
// reader's arguments, a screen lock, the notice domain. Called in process
// through the dispatcher.

#include "app/mail_opener.hpp"
#include "app/mood.hpp"
#include "app/rule_words.hpp"
#include "app/test_reminder.hpp"
#include "mail/rule_parser.hpp"
#include "panel/dispatcher.hpp"
#include "panel/notice_link.hpp"
#include "panel/panel_fixture.hpp"
#include "panel/task_edits.hpp"
#include "store/editing.hpp"
#include "store/rules.hpp"
#include "text/clean.hpp"

#include <future>
#include <gtest/gtest.h>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::panel_test_now;
using testing::PanelFixture;

// Sets only the fields the cases share. The rest, such as done, deleted_at, sender and priority,
// keep Task's own defaults, so a case that needs one sets it on the returned task.
Task open_task(std::string id, std::string title)
{
    Task task;
    task.id = std::move(id);
    task.title = std::move(title);
    task.group = "tasks";
    task.created_at = panel_test_now - 1000;
    task.position = 1;
    return task;
}

// Replaces the whole list instead of adding to it, so the indexes a case reads back follow the
// order given here.
void with_tasks(Shared& shared, std::vector<Task> tasks)
{
    shared.store.tasks = std::move(tasks);
}

TEST(TaskToggle, TheLastOpenTaskDoneEarnsAllDoneAfterTheMoodChange)
{
    // With a single open task, one toggle leaves nothing open, which is the condition for the
    // earned update.
    PanelFixture fixture([](Shared& shared) { with_tasks(shared, { open_task("t1", "Report") }); });
    // The answer is a std::expected, so comparing it with a JSON null checks two things at once:
    // the call did not fail, and its value is null.
    ASSERT_EQ(dispatch_panel_command(fixture.app(), "task:toggle", "t1"), json(nullptr));
    auto const updates = fixture.bird_updates();
    // An ASSERT, because the two lines below index into the list and must not run on a shorter
    // one.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0], json::object());
    EXPECT_EQ(updates[1], (json { { "earned", true } }));
}

TEST(TaskToggle, NoEarnedUpdateWhileFetching)
{
    PanelFixture fixture([](Shared& shared) { with_tasks(shared, { open_task("t1", "Report") }); });
    // Set under the lock once the fixture is built. The toggle then completes the last task
    // exactly as in the case above, with fetching as the only difference.
    fixture.locked([](Shared& shared) { shared.part<Mood>().fetching = true; });
    ASSERT_EQ(dispatch_panel_command(fixture.app(), "task:toggle", "t1"), json(nullptr));
    // Looks only for the "earned" key, so any other update, or none at all, is fine here.
    for (auto const& update : fixture.bird_updates())
        EXPECT_FALSE(update.contains("earned"));
}

TEST(TaskToggle, ATaskInTheTrashFlipsLikeAnyOther)
{
    // The trashed task comes first, so tasks[0] below is the one toggled. t2 stays open, which
    // keeps this apart from the case where the last task is done.
    PanelFixture fixture([](Shared& shared) {
        auto task = open_task("t1", "Report");
        task.deleted_at = panel_test_now - 10;
        with_tasks(shared, { task, open_task("t2", "Other") });
    });
    ASSERT_EQ(dispatch_panel_command(fixture.app(), "task:toggle", "t1"), json(nullptr));
    EXPECT_TRUE(fixture.locked([](Shared& shared) { return shared.store.tasks[0].done; }));
}

TEST(ReminderTest, TheLockedScreenHidesZelvo)
{
    // An open task is stored and a picker registered, so the refusal can only come from the locked
    // screen and not from having nothing to pick.
    PanelFixture fixture([](Shared& shared) { with_tasks(shared, { open_task("t1", "Report") }); });
    // The counter is shared with the lambda, which holds its own copy of the pointer, so the test
    // can still read it after the callbacks have been moved into the app.
    auto picked = std::make_shared<int>(0);
    register_test_reminder(fixture.app(),
        { [picked](Shared&, int64_t) -> std::optional<std::string> {
             ++*picked;
             return "t1";
         },
            [](shell::App const&, std::string const&, std::string const&) {} });
    fixture.locked([](Shared& shared) { shared.part<Mood>().locked = true; });
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "reminders:test", nullptr),
        (json { { "ok", false }, { "error", "Zelvo is hidden right now" } }));
    // Zero picks means the hidden check comes before the picker is asked.
    EXPECT_EQ(*picked, 0);
}

TEST(ReminderTest, PresentationModeHidesZelvo)
{
    // No task and no picker are set up, yet the answer is the hidden text and not the one about an
    // empty To do list, so presentation mode is checked first.
    PanelFixture fixture([](Shared& shared) { shared.store.settings.presentation = true; });
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "reminders:test", nullptr),
        (json { { "ok", false }, { "error", "Zelvo is hidden right now" } }));
}

TEST(ReminderTest, NamesThePickedTaskInAJobOfItsOwn)
{
    PanelFixture fixture;
    // A std::promise can only be moved, and holding it through a shared_ptr keeps the lambda that
    // captures it copyable.
    auto named = std::make_shared<std::promise<std::string>>();
    register_test_reminder(fixture.app(),
        { [](Shared&, int64_t now) -> std::optional<std::string> {
             // The picker is handed the fixture's fixed time, not the machine's clock.
             EXPECT_EQ(now, panel_test_now);
             return "t1";
         },
            [named](shell::App const&, std::string const& id, std::string const& kind) {
                named->set_value(id + ":" + kind);
            } });
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "reminders:test", nullptr), (json { { "ok", true } }));
    // The ok answer does not wait for the naming, so get() blocks here until the second callback
    // has run. The text joins the picked id and the kind: "t1" and "test" give "t1:test".
    EXPECT_EQ(named->get_future().get(), "t1:test");
}

TEST(ReminderTest, AnEmptyPoolHasNothingToRemindAbout)
{
    PanelFixture fixture;
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "reminders:test", nullptr),
        (json { { "ok", false }, { "error", "Nothing in To do to remind you about" } }));
}

// Registers the real parsers from mail/ as the readers behind rules:add and priority:add, so these
// cases run the channels and the parsing together and look at what reached the database.
class RuleChannels : public ::testing::Test {
protected:
    RuleChannels()
    {
        // The PanelFixture member is already built when this body runs. Each reader copies the
        // parser's result into the app's own type and turns a failed parse into nullopt.
        register_rule_readers(fixture.app(),
            { [](std::string_view text) -> std::optional<RuleWords> {
                 auto rule = parse_rule(text);
                 if (!rule)
                     return std::nullopt;
                 return RuleWords { rule->kind, rule->value, rule->text };
             },
                [](std::string_view text) -> std::optional<PriorityWords> {
                    auto target = parse_priority_target(text);
                    if (!target)
                        return std::nullopt;
                    return PriorityWords { target->value, target->label };
                } });
    }
    // Reads the rules from the database on each call, under the lock, so a result kept earlier
    // does not follow later changes.
    std::vector<json> rules()
    {
        return fixture.locked([](Shared& shared) { return list_rules(shared.store.connection); });
    }

    PanelFixture fixture;
};

TEST_F(RuleChannels, ARuleOf500CharactersIsReadFromItsFirst300)
{
    // The opening words take 32 characters, so the text is 532 long and its first 300 end after
    // 268 of the z's.
    std::string const text = "Ignore mail from spam@x.example " + std::string(500, 'z');
    auto const answer = dispatch_panel_command(fixture.app(), "rules:add", text);
    // Checks only that the call itself did not fail. Whether the rule was accepted is the "ok"
    // inside the answer, checked next.
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], true);
    ASSERT_EQ(rules().size(), 1u);
    // The expected values come from the parser run on the cut text, so the case holds whatever the
    // parser makes of the z's.
    auto const direct = parse_rule(text.substr(0, 300));
    ASSERT_TRUE(direct);
    EXPECT_EQ((*answer)["kind"], direct->kind);
    // The stored value has also been through clean_line with a limit of 200, so it can be shorter
    // than what the parser returned.
    EXPECT_EQ(rules()[0]["value"], clean_line(direct->value, 200));
}

TEST_F(RuleChannels, BlankRulesAndTargetsAreRefusedInWords)
{
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "rules:add", "   "),
        (json { { "ok", false }, { "error", "Write the rule in a few words" } }));
    // An argument that is not a string gets the same refusal as a blank one, as a normal answer
    // and not as a failed call.
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "rules:add", 5),
        (json { { "ok", false }, { "error", "Write the rule in a few words" } }));
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "priority:add", ""),
        (json { { "ok", false }, { "error", "Write an email address, @domain or a name" } }));
    EXPECT_TRUE(rules().empty());
}

TEST_F(RuleChannels, DeletingTheLastPriorityRuleClearsThePriorityAndRefreshesTheMood)
{
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "priority:add", "boss@acme.example"),
        (json { { "ok", true } }));
    // Kept because the deletion below needs the id the database gave the rule.
    auto const added = rules();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]["text"], "Top priority: boss@acme.example");
    // The task goes straight into the store with its priority already set, so the deletion has
    // something to clear.
    fixture.locked([](Shared& shared) {
        auto task = open_task("t1", "From the boss");
        task.sender = "boss@acme.example";
        task.priority = true;
        shared.store.tasks.push_back(task);
        shared.part<Mood>().all_done = true; // stale, as the mood refresh would mend it
    });
    // Earlier steps may have sent updates of their own, so only the difference is compared. With
    // all_done left false the mood would not change, and no update would follow.
    auto const before = fixture.bird_updates().size();
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "rules:delete", added[0]["id"]), json(nullptr));
    EXPECT_FALSE(fixture.locked([](Shared& shared) { return shared.store.tasks[0].priority; }));
    EXPECT_EQ(fixture.bird_updates().size(), before + 1); // the mood word went from all-done to idle
}

TEST(OpenSource, AFourDigitEntryIdRunsTheMailReaderWithIt)
{
    PanelFixture fixture([](Shared& shared) {
        auto task = open_task("t1", "Mail");
        task.open_ref = json { { "kind", "outlook" }, { "entryId", "00AF" }, { "messageId", nullptr } };
        with_tasks(shared, { task });
    });
    auto seen = std::make_shared<std::vector<std::string>>();
    // Stands in for the mail program: it records the arguments and reports a failure code, which
    // the channel turns into the sentence expected below.
    register_mail_opener(
        fixture.app(), [seen](std::vector<std::string> const& args) -> std::expected<json, std::string> {
            *seen = args;
            return json { { "ok", false }, { "error", "mail-not-found" } };
        });
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "task:openSource", "t1"),
        (json { { "ok", false }, { "error", "Your mail program could not find that mail any more" } }));
    // The null messageId adds no argument, and the entry id keeps its leading zeros and capitals.
    EXPECT_EQ(*seen, (std::vector<std::string> { "-Open", "-EntryId", "00AF" }));
}

struct MailArgsCase {
    // GoogleTest takes this as part of the test's name, so it must be unique in the suite and made
    // of letters, digits and underscores only.
    char const* name;
    json open_ref;
    std::vector<std::string> args;
};

class MailOpenArguments : public ::testing::TestWithParam<MailArgsCase> { };

// Calls the function directly, without a fixture. A malformed id is left out and "-Open" remains,
// so the arguments are never empty in these cases.
TEST_P(MailOpenArguments, KeepOnlyWellFormedIds)
{
    EXPECT_EQ(mail_open_arguments(GetParam().open_ref), GetParam().args);
}

// The length limit is tried on both sides: 1000 hex digits are kept, 1001 are dropped whole and
// not cut. "00AG" fails on its last letter alone.
INSTANTIATE_TEST_SUITE_P(Panel, MailOpenArguments,
    ::testing::Values(MailArgsCase { "OneDigit", { { "kind", "outlook" }, { "entryId", "A" } }, { "-Open" } },
        MailArgsCase { "NotHex", { { "kind", "outlook" }, { "entryId", "00AG" } }, { "-Open" } },
        MailArgsCase {
            "TooLong", { { "kind", "outlook" }, { "entryId", std::string(1001, 'a') } }, { "-Open" } },
        MailArgsCase { "Longest", { { "kind", "outlook" }, { "entryId", std::string(1000, 'a') } },
            { "-Open", "-EntryId", std::string(1000, 'a') } },
        MailArgsCase { "MessageId", { { "kind", "outlook" }, { "messageId", "<a1@mail.example>" } },
            { "-Open", "-MessageId", "<a1@mail.example>" } },
        MailArgsCase {
            "BadMessageId", { { "kind", "outlook" }, { "messageId", "no angle brackets" } }, { "-Open" } }),
    [](auto const& info) { return std::string(info.param.name); });

struct NoticeLinkCase {
    char const* name;
    std::string link;
    std::string domain;
    // The address as it will be opened, which may be written differently from the link; nullopt
    // means the link is refused.
    std::optional<std::string> opened;
};

class NoticeLink : public ::testing::TestWithParam<NoticeLinkCase> { };

TEST_P(NoticeLink, OpensOnTheNoticeDomainAndItsDefaultPortOnly)
{
    EXPECT_EQ(notice_link_to_open(GetParam().link, GetParam().domain), GetParam().opened);
}

// Accepted links come back normalised: the host in lower case and a written :443 removed. A
// subdomain needs a dot before the domain, so news.zelvo.example passes while evilzelvo.example,
// which merely ends in the same letters, does not. With no domain configured, nothing opens.
INSTANTIATE_TEST_SUITE_P(Panel, NoticeLink,
    ::testing::Values(
        NoticeLinkCase { "Domain", "https://zelvo.example/a", "zelvo.example", "https://zelvo.example/a" },
        NoticeLinkCase {
            "Subdomain", "https://news.Zelvo.example/a", "zelvo.example", "https://news.zelvo.example/a" },
        NoticeLinkCase {
            "DefaultPortWritten", "https://zelvo.example:443/a", "zelvo.example", "https://zelvo.example/a" },
        NoticeLinkCase { "OtherPort", "https://zelvo.example:8443/a", "zelvo.example", std::nullopt },
        NoticeLinkCase { "LookAlike", "https://evilzelvo.example/a", "zelvo.example", std::nullopt },
        NoticeLinkCase { "Suffix", "https://zelvo.example.evil.example/", "zelvo.example", std::nullopt },
        NoticeLinkCase { "PlainHttp", "http://zelvo.example/a", "zelvo.example", std::nullopt },
        NoticeLinkCase { "UserName", "https://me@zelvo.example/a", "zelvo.example", std::nullopt },
        NoticeLinkCase { "NoDomain", "https://zelvo.example/a", "", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvo
