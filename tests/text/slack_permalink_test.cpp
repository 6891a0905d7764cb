#include "text/slack_permalink.hpp"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(SlackPermalink, AcceptsSlackAndItsSubdomainsOnly)
{
    struct Case {
        char const* text;
        bool accepted;
    };
    Case const cases[] {
        { "https://acme.slack.com/archives/C01/p1700000000000100", true },
        { "https://slack.com/archives/C01/p1", true },
        { "https://a.b.slack.com/archives/C01/p1", true },
        { "https://ACME.Slack.COM/archives/C01/p1", true },
        { "https://acme.slack.com:443/archives/C01/p1", true },
        { "http://acme.slack.com/archives/C01/p1", false },
        { "https://evilslack.com/archives/C01/p1", false },
        { "https://slack.com.evil.example/archives/C01/p1", false },
        { "https://user:secret@acme.slack.com/archives/C01/p1", false },
        { "https://example.com/?next=https://acme.slack.com/", false },
        { "acme.slack.com/archives/C01/p1", false },
        { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_slack_permalink(c.text).has_value(), c.accepted) << c.text;
}

TEST(SlackPermalink, AnswersTheNormalisedLink)
{
    EXPECT_EQ(is_slack_permalink("https://ACME.slack.com/archives/C01/p1"),
        std::optional<std::string>("https://acme.slack.com/archives/C01/p1"));
}

} // namespace
} // namespace zelvo
