// The Slack source's calls into the program's state.

#include "hub/hub_support.hpp"
#include "slack/slack_callbacks.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelvo::testing {
namespace {

using Ids = std::vector<std::string>;

class SlackCallbacksTest : public HubTest {
protected:
    // The rows cover the cases the filters must tell apart: T1 is plainly open, reply:C1 is a
    // reply thread, T3 is done, T4 is open but gets a queued change in the first test, and T5
    // belongs to jira.
    void SetUp() override
    {
        HubTest::SetUp();
        with_shared([](Shared& shared) {
            auto& tasks = shared.store.tasks;
            tasks.push_back(source_task("s1", "slack", "T1"));
            tasks.push_back(source_task("s2", "slack", "reply:C1"));
            tasks.push_back(source_task("s3", "slack", "T3"));
            tasks.back().done = true;
            tasks.push_back(source_task("s4", "slack", "T4"));
            tasks.push_back(source_task("j1", "jira", "T5"));
            save_state(shared.store);
        });
    }
};

TEST_F(SlackCallbacksTest, SlackListsOpenToDosWithoutAWaitingChangeAndOpenReplyThreads)
{
    auto slack = slack_callbacks(app());
    // With a change for T4 queued, the recheck list holds T1 alone. The reply thread never appears
    // there, because it has a list of its own.
    exec("INSERT INTO outbox (source, source_id, action, attempts, next_at, created_at) "
         "VALUES ('slack', 'T4', 'complete', 0, 0, 0)");
    EXPECT_EQ(slack.slack_todos_to_recheck(), Ids { "T1" });
    EXPECT_EQ(slack.open_slack_reply_ids(), Ids { "reply:C1" });
    exec("DELETE FROM outbox");
    EXPECT_EQ(slack.slack_todos_to_recheck(), (Ids { "T1", "T4" })) << "flushed: asked for again";
}

TEST_F(SlackCallbacksTest, AfterTheApplicationIsGoneTheCallsDoNothing)
{
    auto slack = slack_callbacks(app());
    // The callbacks outlive the application here, so they must notice its absence themselves: both
    // lists come back empty and the browser call simply returns.
    fixture.reset();
    EXPECT_TRUE(slack.slack_todos_to_recheck().empty());
    EXPECT_TRUE(slack.open_slack_reply_ids().empty());
    slack.open_in_browser("https://example.com/");
}

} // namespace
} // namespace zelvo::testing
