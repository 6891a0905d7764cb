// Which Slack to-dos the AI reader is asked to shorten.

#include "hub/hub_support.hpp"
#include "slack/reader_texts.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelvo::testing {
namespace {

TEST(SlackReaderTexts, LongTextsGoToTheReaderKeyedByTheirDigest)
{
    // The two lengths sit on either side of the limit: 80 characters are left alone, 81 are sent
    // to the reader.
    std::string const eighty(80, 'a');
    std::string const eighty_one(81, 'b');
    std::vector<Task> tasks {
        source_task("short", "slack", "S1"),
        source_task("long", "slack", "S2"),
        source_task("by-claude", "slack", "S3"),
        source_task("by-claude-no-source", "slack", "S4"),
        source_task("renamed", "slack", "S5"),
        source_task("done", "slack", "S6"),
        source_task("other", "jira", "J1"),
    };
    tasks[0].title = eighty;
    tasks[1].title = eighty_one;
    tasks[2].title = "Short by Claude";
    tasks[2].titled_by = "ai";
    tasks[2].source_title = eighty_one;
    // Titled by the AI but with no source_title, so there is no original text to read and the task
    // is left out, however long its title is.
    tasks[3].title = eighty_one;
    tasks[3].titled_by = "ai";
    tasks[4].title = eighty_one;
    // A title the user chose is not sent for shortening.
    tasks[4].renamed = true;
    tasks[5].title = eighty_one;
    tasks[5].done = true;
    tasks[6].title = eighty_one;
    // Two bytes per character: 81 characters, not bytes, count.
    tasks.push_back(source_task("wide", "slack", "S7"));
    // Emptied first, so the length comes from the loop alone: 41 characters in 82 bytes, which a
    // byte count would wrongly take as too long.
    tasks.back().title.clear();
    for (int i = 0; i < 41; ++i)
        tasks.back().title += "\xC3\xA9";
    tasks.push_back(source_task("wide-81", "slack", "S8"));
    tasks.back().title.clear();
    for (int i = 0; i < 81; ++i)
        tasks.back().title += "\xC3\xA9";

    auto texts = slack_texts_for_reader(tasks);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].source_id, "S2");
    EXPECT_EQ(texts[0].text, eighty_one);
    // The key is the source id, a colon and twelve hex digits. S2 and S3 hold the same text, so
    // their digits agree and the id tells them apart.
    EXPECT_EQ(texts[0].key, "S2:2b1582147bac");
    EXPECT_EQ(texts[1].source_id, "S3");
    EXPECT_EQ(texts[1].text, eighty_one) << "Claude's title is short; the source's is read";
    EXPECT_EQ(texts[1].key, "S3:2b1582147bac");
    EXPECT_EQ(texts[2].source_id, "S8");
}

} // namespace
} // namespace zelvo::testing
