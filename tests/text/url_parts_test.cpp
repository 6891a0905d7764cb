#include "text/url_parts.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

struct SplitCase {
    std::string url;
    std::optional<std::vector<std::string>> parts; // scheme, host, path
};

TEST(SplitUrl, TakesSchemeHostAndPathAndNothingElse)
{
    std::vector<SplitCase> const cases {
        { "zelvo://localhost/panel.html", { { "zelvo", "localhost", "/panel.html" } } },
        { "ZELVO://localhost:9/panel.html?x=1#top", { { "ZELVO", "localhost", "/panel.html" } } },
        { "zelvo://user@localhost/a", { { "zelvo", "localhost", "/a" } } },
        { "zelvo://localhost@evil/a", { { "zelvo", "evil", "/a" } } },
        { "zelvo://localhost", { { "zelvo", "localhost", "" } } },
        { "zelvo://localhost?x#/y", { { "zelvo", "localhost", "" } } },
        { "zelvo:/localhost/panel.html", std::nullopt },
        { "localhost/panel.html", std::nullopt },
        { "zelvo://localhost /panel.html", std::nullopt },
        { std::string("zelvo://localhost/\x7f"), std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto parts = zelvo::split_url(c.url);
        ASSERT_EQ(parts.has_value(), c.parts.has_value());
        if (!parts)
            continue;
        EXPECT_EQ(parts->scheme, (*c.parts)[0]);
        EXPECT_EQ(parts->host, (*c.parts)[1]);
        EXPECT_EQ(parts->path, (*c.parts)[2]);
    }
}

} // namespace
