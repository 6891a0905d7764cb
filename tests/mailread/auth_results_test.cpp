/*
 * Checks the reading of an Authentication-Results header in two steps. The first test looks at the
 * parsed list of methods, results and properties. The table after it asks sender_authenticated for
 * a yes or no about a header and a From address, where a pass counts only if it was given for the
 * domain of that address.
 */
#include "mailread/auth_results.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zelvo::mailread;

TEST(AuthenticationResults, ReadsMethodsResultsAndPropertiesWithoutComments)
{
    // Three results come out. The leading server name is not one of them, and neither are
    // "garbage" and "=x". The semicolon inside the quoted header.b does not split the entry, the
    // folded line is joined, and comments go even when nested. "DMARC/1=Fail" loses its version
    // and is lowered to "dmarc" and "fail".
    auto results = parse_authentication_results(
        "mx.google.com; dkim=pass header.i=@acme.example header.s=s1 header.b=\"ab;c\";\r\n"
        " spf=pass (google.com: domain of x@acme.example designates 1.2.3.4 (nested) as permitted sender)"
        " smtp.mailfrom=x@acme.example; DMARC/1=Fail (p=NONE) header.from=acme.example; garbage; =x");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].method, "dkim");
    EXPECT_EQ(results[0].result, "pass");
    EXPECT_EQ(results[0].properties,
        (std::vector<std::pair<std::string, std::string>> {
            { "header.i", "@acme.example" }, { "header.s", "s1" }, { "header.b", "ab;c" } }));
    EXPECT_EQ(results[1].method, "spf");
    EXPECT_EQ(results[1].properties,
        (std::vector<std::pair<std::string, std::string>> { { "smtp.mailfrom", "x@acme.example" } }));
    EXPECT_EQ(results[2].method, "dmarc");
    EXPECT_EQ(results[2].result, "fail");
}

struct AuthCase {
    char const* name;
    char const* header;
    char const* from;
    bool authenticated;
};

// Shows the case's name when a case fails.
void PrintTo(AuthCase const& c, std::ostream* out)
{
    *out << c.name;
}

class SenderAuthenticated : public testing::TestWithParam<AuthCase> { };

TEST_P(SenderAuthenticated, OnlyForTheFromDomain)
{
    EXPECT_EQ(sender_authenticated(GetParam().header, GetParam().from), GetParam().authenticated);
}

// The domain compare ignores case and accepts a parent: header.d=acme.example covers
// mail.acme.example. The match has to fall on a dot, so notacme.example does not cover
// acme.example. DKIM may name its domain by header.d or header.i, SPF by smtp.mailfrom. A DMARC
// failure outweighs a DKIM pass for the right domain. An address that is empty or has no "@" is
// never authenticated.
INSTANTIATE_TEST_SUITE_P(Results, SenderAuthenticated,
    testing::Values(
        AuthCase { "dmarc_pass", "mx; dmarc=pass header.from=acme.example", "a@acme.example", true },
        AuthCase { "dmarc_pass_for_another_domain", "mx; dmarc=pass header.from=evil.example",
            "a@acme.example", false },
        AuthCase { "dkim_pass_same_domain", "mx; dkim=pass header.d=acme.example", "a@Acme.Example", true },
        AuthCase {
            "dkim_pass_parent_domain", "mx; dkim=pass header.d=acme.example", "a@mail.acme.example", true },
        AuthCase { "dkim_identity_only", "mx; dkim=pass header.i=@acme.example", "a@acme.example", true },
        AuthCase { "dkim_pass_other_domain", "mx; dkim=pass header.d=evil.example", "a@acme.example", false },
        AuthCase {
            "dkim_pass_lookalike_suffix", "mx; dkim=pass header.d=notacme.example", "a@acme.example", false },
        AuthCase {
            "spf_pass_aligned", "mx; spf=pass smtp.mailfrom=bounce@acme.example", "a@acme.example", true },
        AuthCase {
            "spf_pass_other_envelope", "mx; spf=pass smtp.mailfrom=x@evil.example", "a@acme.example", false },
        AuthCase { "dkim_fail_spf_softfail",
            "mx; dkim=fail header.d=acme.example; spf=softfail "
            "smtp.mailfrom=acme.example",
            "a@acme.example", false },
        AuthCase { "dmarc_fail_overrules_dkim", "mx; dkim=pass header.d=acme.example; dmarc=fail",
            "a@acme.example", false },
        AuthCase { "none", "mx; none", "a@acme.example", false },
        AuthCase { "no_from", "mx; dkim=pass header.d=acme.example", "", false },
        AuthCase { "from_without_at", "mx; dkim=pass header.d=acme.example", "acme.example", false },
        AuthCase { "pass_only_inside_a_comment", "mx; dkim=none (dkim=pass header.d=acme.example)",
            "a@acme.example", false }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
