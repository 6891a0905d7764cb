/*
 * Checks how the Content-Security-Policy header is derived from a page. The policy comes from the
 * page's own meta tag in the head, with a fixed fallback when there is none, and response_policy
 * reads that tag for HTML but gives the script response the fallback.
 */
#include "shell/gtk/page_policy.hpp"

#include <gtest/gtest.h>

namespace zelvo::shell::gtk {
namespace {

// Written out again here and compared with fallback_page_policy in the last test, so a change to
// the fallback has to be made in both places.
constexpr std::string_view panel_policy
    = "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self'; base-uri 'none'; form-action 'none'";

struct PolicyCase {
    char const* name;
    std::string html;
    std::string expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its fields.
void PrintTo(PolicyCase const& c, std::ostream* out)
{
    *out << c.name;
}

class PagePolicy : public ::testing::TestWithParam<PolicyCase> { };

TEST_P(PagePolicy, HeaderCarriesThePagesOwnPolicy)
{
    EXPECT_EQ(page_policy(GetParam().html), GetParam().expected);
}

// The cases fix the matching rules: tag and attribute names ignore case, attributes come in either
// order, &apos; is decoded to an apostrophe, and the first of two policies wins.
INSTANTIATE_TEST_SUITE_P(Pages, PagePolicy,
    ::testing::Values(
        PolicyCase { "double_quotes",
            R"(<html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="default-src 'none'; base-uri 'none'"></head><body></body></html>)",
            "default-src 'none'; base-uri 'none'" },
        PolicyCase { "case_and_single_quotes_and_order",
            R"(<HEAD><META CONTENT='img-src &apos;self&apos;' HTTP-EQUIV='content-security-policy'></HEAD>)",
            "img-src 'self'" },
        PolicyCase { "first_of_two",
            R"(<meta http-equiv="Content-Security-Policy" content="a"><meta http-equiv="Content-Security-Policy" content="b">)",
            "a" },
        PolicyCase { "other_meta_only", R"(<head><meta name="viewport" content="width=device-width"></head>)",
            std::string(fallback_page_policy) },
        PolicyCase { "in_the_body_does_not_count",
            R"(<head></head><body><meta http-equiv="Content-Security-Policy" content="script-src *"></body>)",
            std::string(fallback_page_policy) },
        PolicyCase { "metadata_is_not_meta", R"(<metadata http-equiv="Content-Security-Policy" content="x">)",
            std::string(fallback_page_policy) },
        PolicyCase { "no_markup", "", std::string(fallback_page_policy) }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ResponsePolicy, OnlyHtmlCarriesItsOwnPolicyAndNoValueBreaksTheHeader)
{
    // The newline inside the value must become a space, since a raw line break would end the
    // header line.
    std::string page
        = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';\nscript-src 'self'\">";
    EXPECT_EQ(response_policy("text/html; charset=utf-8", page), "default-src 'none'; script-src 'self'");
    EXPECT_EQ(response_policy("text/javascript; charset=utf-8", page), fallback_page_policy);
    EXPECT_EQ(fallback_page_policy, panel_policy);
}

} // namespace
} // namespace zelvo::shell::gtk
