// The rows the panel shows, from task records and from database rows.

#include "panel/row_views.hpp"
#include "store/database.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace zelvo {
namespace {

using nlohmann::json;

Task task_with(std::string source, std::optional<std::string> url, std::optional<OpenRef> open_ref)
{
    Task task;
    task.id = "a";
    task.title = "Answer Ana";
    task.group = "tasks";
    task.source = std::move(source);
    task.url = std::move(url);
    task.open_ref = std::move(open_ref);
    return task;
}

struct OpensCase {
    char const* name;
    Task task;
    json opens;
};

class Opens : public ::testing::TestWithParam<OpensCase> { };

TEST_P(Opens, NamesWhereTheItemOpens)
{
    EXPECT_EQ(task_opens(GetParam().task), GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(Panel, Opens,
    ::testing::Values(
        OpensCase { "OutlookWhateverTheLink",
            task_with("mail", "https://example.com/m", outlook_open_ref("00AB", std::nullopt)), "outlook" },
        OpensCase { "SlackReference",
            task_with("slack", std::nullopt, slack_open_ref("https://x.slack.com/a")), "slack" },
        OpensCase {
            "SlackLinkWithoutReference", task_with("slack", "https://x.slack.com/a", std::nullopt), "slack" },
        OpensCase { "SlackWithNothing", task_with("slack", std::nullopt, std::nullopt), nullptr },
        OpensCase {
            "JiraLink", task_with("jira", "https://x.atlassian.net/browse/A-1", std::nullopt), "jira" },
        OpensCase { "MailLink", task_with("mail", "https://example.com/m", std::nullopt), "link" },
        OpensCase { "ManualLink", task_with("manual", "https://example.com/", std::nullopt), "link" },
        OpensCase { "ReferenceWithoutAKindText",
            task_with("mail", "https://example.com/m", json { { "kind", 5 } }), "link" }),
    [](auto const& info) { return std::string(info.param.name); });

Task every_field_set()
{
    auto task = task_with("mail", "https://example.com/m", outlook_open_ref("00AB", std::nullopt));
    task.source_id = "m-1";
    task.done = true;
    task.done_at = 2;
    task.deleted_at = 3;
    task.parent_id = "p";
    task.position = -2.5;
    task.hint = "maybe-done";
    task.reason = "asked";
    task.source_title = "Re: x";
    task.renamed = true;
    task.titled_by = "ai";
    task.notes = "n";
    task.source_text = "text";
    task.sender = "Ana";
    task.remind_at = 4;
    task.reminded_at = 5;
    task.priority = true;
    return task;
}

Task position_not_a_number()
{
    auto task = task_with("manual", std::nullopt, std::nullopt);
    task.position = std::nan("");
    return task;
}

class TaskView : public ::testing::TestWithParam<std::pair<char const*, Task>> { };

TEST_P(TaskView, IsTheTaskWithoutItsReferenceAndWithWhereItOpens)
{
    auto const& task = GetParam().second;
    json expected = task_to_json(task);
    expected.erase("openRef");
    expected["opens"] = task_opens(task);
    EXPECT_EQ(task_view_json(task).dump(), expected.dump());
    EXPECT_EQ(task_view_json(task).size(), 24u);
}

INSTANTIATE_TEST_SUITE_P(Tasks, TaskView,
    ::testing::Values(std::pair { "EveryFieldSet", every_field_set() },
        std::pair { "FewFieldsSet",
            task_with("mail", "https://example.com/m", outlook_open_ref("00AB", std::nullopt)) },
        std::pair { "PositionNotANumber", position_not_a_number() }),
    [](auto const& info) { return std::string(info.param.first); });

TEST(HistoryRows, CopyTheTasksTimesAndTrashRowsCarryTheirSubItems)
{
    Task parent = task_with("manual", std::nullopt, std::nullopt);
    parent.deleted_at = 20;
    Task sub = task_with("manual", std::nullopt, std::nullopt);
    sub.id = "b";
    sub.title = "Sub";
    sub.parent_id = "a";
    sub.done_at = 10;
    sub.deleted_at = 20;
    EXPECT_EQ(history_row_json(sub).dump(),
        R"({"deletedAt":20,"doneAt":10,"group":"tasks","id":"b","parentId":"a","source":"manual","title":"Sub"})");
    Task lone = parent;
    lone.id = "c";
    EXPECT_EQ(trash_rows_json({ TrashEntry { parent, { sub } }, TrashEntry { lone, {} } }).dump(),
        R"([{"deletedAt":20,"doneAt":null,"group":"tasks","id":"a","parentId":null,"source":"manual",)"
        R"("subs":[{"deletedAt":20,"doneAt":10,"group":"tasks","id":"b","parentId":"a","source":"manual",)"
        R"("title":"Sub"}],"title":"Answer Ana"},{"deletedAt":20,"doneAt":null,"group":"tasks","id":"c",)"
        R"("parentId":null,"source":"manual","subs":[],"title":"Answer Ana"}])");
}

struct HostCase {
    char const* link;
    std::optional<std::string> host;
};

class LinkHost : public ::testing::TestWithParam<HostCase> { };

TEST_P(LinkHost, IsTheHostAsAURLParserWritesIt)
{
    EXPECT_EQ(link_host(GetParam().link), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(Panel, LinkHost,
    ::testing::Values(HostCase { "https://Zelvo.Example/news?x=1#top", "zelvo.example" },
        HostCase { "  http://user:secret@example.com:8080/a", "example.com" },
        HostCase { "HTTPS:\\\\example.com\\path", "example.com" },
        HostCase { "https://b\xC3\xBC\x63her.example/", "xn--bcher-kva.example" },
        HostCase { "https://[2001:DB8::1]:443/", "[2001:db8::1]" },
        HostCase { "https://0x7f.1/", "127.0.0.1" }, HostCase { "wss://chat.example", "chat.example" },
        HostCase { "mailto:ana@example.com", std::nullopt },
        HostCase { "foo://Opaque.Host:12/x", "Opaque.Host" }, HostCase { "foo://bad host/", std::nullopt },
        HostCase { "file:///home/ana/notes.txt", "" }, HostCase { "file://localhost/x", "" },
        HostCase { "not a link", std::nullopt }, HostCase { "https://", std::nullopt },
        HostCase { "https://example.com:99999/", std::nullopt }, HostCase { "", std::nullopt }),
    [](auto const& info) { return "Case" + std::to_string(info.index); });

class RowReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = Database::open(":memory:", OpenMode::ReadWriteCreate);
        ASSERT_TRUE(opened);
        database = std::move(*opened);
    }
    void exec(std::string const& sql) { ASSERT_TRUE(database.exec(sql)) << sql; }

    template<typename Read> json rows(std::string const& sql, Read read)
    {
        json all = json::array();
        auto query = database.prepare(sql);
        EXPECT_TRUE(query) << sql;
        if (!query)
            return all;
        while (auto row = read(*query))
            all.push_back(*row);
        return all;
    }

    Database database;
};

TEST_F(RowReaders, SkipRowsWithValuesOfTheWrongType)
{
    exec("CREATE TABLE filtered (source_id, subject, sender, reason, rule_id, at)");
    exec("INSERT INTO filtered VALUES ('m1', 'Hello', 'a@x', 'rule', 3, 100), ('m2', NULL, 'b@x', 'r', NULL, "
         "90), "
         "('m3', 'Hi', 'c@x', 'machine', NULL, 80), ('m4', 'Hi', 'd@x', 'r', 'three', 70), "
         "(X'00', 'Hi', 'e@x', 'r', NULL, 60), ('m6', 'Hi', 'f@x', 'r', NULL, 'late')");
    EXPECT_EQ(rows("SELECT * FROM filtered ORDER BY at DESC", filtered_row_json).dump(),
        R"([{"at":100,"reason":"rule","ruleId":3,"sender":"a@x","sourceId":"m1","subject":"Hello"},)"
        R"({"at":80,"reason":"machine","ruleId":null,"sender":"c@x","sourceId":"m3","subject":"Hi"}])");

    exec("CREATE TABLE outbox (source, n, last_error)");
    exec("INSERT INTO outbox VALUES ('slack', 2, 'Slack could not be reached'), ('jira', 1, NULL), "
         "('odd', 1, 5), (NULL, 1, NULL)");
    EXPECT_EQ(rows("SELECT * FROM outbox", outbox_row_json).dump(),
        R"([{"lastError":"Slack could not be reached","n":2,"source":"slack"},)"
        R"({"lastError":null,"n":1,"source":"jira"}])");

    exec("CREATE TABLE notices (id, kind, title, body, link, sent_at, read_at)");
    exec("INSERT INTO notices VALUES ('n1', 'news', 'New', 'Body', 'https://Zelvo.example/a', 5, NULL), "
         "('n2', 'news', 'Plain', 'Body', NULL, 4, 3), ('n3', 'news', 'Odd', 'Body', 'not a link', 3, NULL), "
         "('n4', 'news', 'Bad', 'Body', 7, 2, NULL)");
    EXPECT_EQ(rows("SELECT * FROM notices ORDER BY sent_at DESC", notice_row_json).dump(),
        R"([{"body":"Body","host":"zelvo.example","id":"n1","kind":"news","link":true,"read":false,"sentAt":5,)"
        R"("title":"New"},{"body":"Body","host":null,"id":"n2","kind":"news","link":false,"read":true,)"
        R"("sentAt":4,"title":"Plain"},{"body":"Body","host":null,"id":"n3","kind":"news","link":true,)"
        R"("read":false,"sentAt":3,"title":"Odd"}])");
}

TEST_F(RowReaders, EndAtAFailedStepWithTheRowsReadSoFar)
{
    exec("CREATE TABLE senders (sender, n)");
    exec("INSERT INTO senders VALUES ('a@x', 1), (X'FF', 2), ('c@x', 3), ('d@x', 4), ('e@x', 5)");
    // The fourth row makes the statement fail as it is stepped.
    auto query = database.prepare("SELECT sender, CASE WHEN n = 4 THEN json(sender) ELSE n END FROM senders");
    ASSERT_TRUE(query);
    std::vector<std::pair<std::string, int64_t>> read;
    while (auto row = sender_count_row(*query))
        read.push_back(*row);
    EXPECT_EQ(read, (std::vector<std::pair<std::string, int64_t>> { { "a@x", 1 }, { "c@x", 3 } }));
}

} // namespace
} // namespace zelvo
