/*
 * Checks the plain text made from HTML mail and the links collected from a mail's HTML and its
 * text.
 */
#include "mailread/html_plain.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zelvo::mailread;

TEST(HtmlPlainText, KeepsWhatAReaderSees)
{
    // The no-break space and the space after it fold into one, and table cells are parted by a
    // space. An unknown entity and a lone "<" stay as written.
    EXPECT_EQ(html_plain_text(
                  "<html><head><title>T</title><style>p{}</style></head><body><p>One&nbsp; two"
                  " &amp;&lt;x&gt;</p><div>Three<br/>Four</div><!-- no --><script>var a = '<p>';</script>"
                  "<table><tr><td>a</td><td>b</td></tr></table><p>&#233;&#x2014;&bogus; 3 < 4</p>"),
        "One two &<x>\n\nThree\nFour\n\na b\n\n\xC3\xA9\xE2\x80\x94&bogus; 3 < 4");
}

TEST(HtmlPlainText, BrokenMarkupNeverFails)
{
    EXPECT_EQ(html_plain_text("text <b unfinished"), "text");
    EXPECT_EQ(html_plain_text("a <script>never closed"), "a");
    EXPECT_EQ(html_plain_text("x <!-- never closed"), "x");
    // The stray byte, the zero character and the surrogate each become U+FFFD, whose UTF-8 bytes
    // are EF BF BD.
    EXPECT_EQ(
        html_plain_text("bad \xFF byte &#0; &#xD800;"), "bad \xEF\xBF\xBD byte \xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST(MailLinks, HrefsFirstThenPlainLinksEachOnce)
{
    // Entities in an href are decoded, and mailto and relative addresses are left out. The text's
    // links lose the comma or bracket after them, and /c is not listed again.
    auto links
        = mail_links(R"(<a href="https://acme.example/a?x=1&amp;y=2">a</a> <a href='http://acme.example/b'>
        <a href=https://acme.example/c>c</a> <a href="mailto:x@acme.example">m</a> <a href="/relative">r</a>)",
            "See https://acme.example/d, and (https://acme.example/e). Again https://acme.example/c", 10);
    EXPECT_EQ(links,
        (std::vector<std::string> { "https://acme.example/a?x=1&y=2", "http://acme.example/b",
            "https://acme.example/c", "https://acme.example/d", "https://acme.example/e" }));
    // The last argument caps the list.
    EXPECT_EQ(mail_links("", "https://a.example/1 https://a.example/2 https://a.example/3", 2).size(), 2u);
}

} // namespace
