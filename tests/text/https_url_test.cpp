#include "text/https_url.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct UrlCase {
    std::string input;
    std::optional<std::string> expected;
};

void expect_cases(std::vector<UrlCase> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(zelvo::parse_https_url(c.input), c.expected);
    }
}

auto const absent = std::nullopt;

TEST(ParseHttpsUrl, NormalisesSchemeHostPortAndEmptyPath)
{
    expect_cases({
        { "HTTPS://EXAMPLE.COM", "https://example.com/" },
        { "hTtPs://Example.Com/Path?Q=A#F", "https://example.com/Path?Q=A#F" },
        { "https://example.com:443/a", "https://example.com/a" },
        { "https://example.com:0443", "https://example.com/" },
        { "https://example.com:", "https://example.com/" },
        { "https://example.com:8443", "https://example.com:8443/" },
        { "https://example.com:80/", "https://example.com:80/" },
        { "https://example.com:65535/", "https://example.com:65535/" },
        { "https://example.com:65536/", absent },
        { "https://example.com:99999999999999999999/", absent },
        { "https://example.com:8a/", absent },
        { "https://example.com:80:90/", absent },
        { "https://example.com.", "https://example.com./" },
        { "https://example.com?q", "https://example.com/?q" },
        { "https://example.com#f", "https://example.com/#f" },
    });
}

TEST(ParseHttpsUrl, AcceptsOnlyHttps)
{
    expect_cases({
        { "http://example.com/", absent },
        { "ftp://example.com/", absent },
        { "wss://example.com/", absent },
        { "httpsx://example.com/", absent },
        { "javascript:alert(1)", absent },
        { "mailto:someone@example.com", absent },
        { "file:///etc/passwd", absent },
    });
}

TEST(ParseHttpsUrl, RefusesCredentials)
{
    expect_cases({
        { "https://user@example.com/", absent },
        { "https://user:pw@example.com/", absent },
        { "https://:pw@example.com/", absent },
        { "https://user:@example.com/", absent },
        { "https://a@b@example.com/", absent },
        // A second "@" lands in the user name as "%40".
        { "https://@@example.com/", absent },
        { "https://%40@example.com/", absent },
        // An empty user name and password are no credentials.
        { "https://@example.com/", "https://example.com/" },
        { "https://:@example.com/", "https://example.com/" },
        // Userinfo without a host.
        { "https://@/", absent },
        { "https://user:pw@", absent },
    });
}

TEST(ParseHttpsUrl, RefusesWhatIsNotAnAbsoluteUrl)
{
    expect_cases({
        { "", absent },
        { "   ", absent },
        { "/path/to", absent },
        { "//example.com/", absent },
        { "example.com", absent },
        { "www.example.com/a", absent },
        { "?q=1", absent },
        { "#top", absent },
        { "1https://example.com/", absent },
        { "https", absent },
        { "https:", absent },
        { "https://", absent },
        { "https:///", absent },
        { "https://:443", absent },
        { "https://#fragment", absent },
        { "https://?q", absent },
        { "https://ex ample.org/", absent },
    });
}

TEST(ParseHttpsUrl, IsLenientWhereTheStandardIs)
{
    expect_cases({
        { "https:example.com", "https://example.com/" },
        { "https:/example.com", "https://example.com/" },
        { "https:////example.com///", "https://example.com///" },
        { "https:\\\\example.com\\a\\b", "https://example.com/a/b" },
        { "  https://example.com/  ", "https://example.com/" },
        { "\x01\x1fhttps://example.com/a\x1f\x01", "https://example.com/a" },
        { "https://example.com/\0"s, "https://example.com/" },
        { "ht\ttps://exa\nmple.com/a\r\nb", "https://example.com/ab" },
    });
}

TEST(ParseHttpsUrl, ParsesIpv4Hosts)
{
    expect_cases({
        { "https://127.0.0.1/", "https://127.0.0.1/" },
        { "https://0x7f.1/", "https://127.0.0.1/" },
        { "https://0300.0250.0.1", "https://192.168.0.1/" },
        { "https://0X7F.0.0.01", "https://127.0.0.1/" },
        { "https://4294967295", "https://255.255.255.255/" },
        { "https://0xffffffff", "https://255.255.255.255/" },
        { "https://1.0x100", "https://1.0.1.0/" },
        { "https://1.2.0x10000", absent },
        { "https://0x/", "https://0.0.0.0/" },
        { "https://1.2.3.4./", "https://1.2.3.4/" },
        { "https://%31%32%37.0.0.1/", "https://127.0.0.1/" },
        { "https://4294967296", absent },
        { "https://1.2.3.256", absent },
        { "https://256.1.1.1", absent },
        { "https://1.2.3.4.5", absent },
        { "https://09/", absent },
        { "https://example.255", absent },
        { "https://test.0x1g", "https://test.0x1g/" },
    });
}

TEST(ParseHttpsUrl, ParsesIpv6Hosts)
{
    expect_cases({
        { "https://[::1]/", "https://[::1]/" },
        { "https://[0:0:0:0:0:0:0:1]:8080/", "https://[::1]:8080/" },
        { "https://[2001:DB8::0:1]", "https://[2001:db8::1]/" },
        { "https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/" },
        { "https://[1:0:0:2:0:0:3:4]/", "https://[1::2:0:0:3:4]/" },
        { "https://[1:2:3:4:5:6:7:0]/", "https://[1:2:3:4:5:6:7:0]/" },
        { "https://[::]/", "https://[::]/" },
        { "https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/" },
        { "https://[1::2::3]/", absent },
        { "https://[:1]/", absent },
        { "https://[1:2:3]/", absent },
        { "https://[1:2:3:4:5:6:7:8:9]/", absent },
        { "https://[1:2:3:]/", absent },
        { "https://[::1/", absent },
        { "https://[::1]x/", absent },
        { "https://[ffff::127.00.0.1]/", absent },
        { "https://[ffff::127.0.0]/", absent },
        { "https://[ffff::127.0.0.1.2]/", absent },
        { "https://[www.example.com]/", absent },
        { "https://%5B::1%5D/", absent },
    });
}

TEST(ParseHttpsUrl, MapsInternationalHostNames)
{
    expect_cases({
        { "https://B\u00FCcher.example/", "https://xn--bcher-kva.example/" },
        { "https://fa\u00DF.de/", "https://xn--fa-hia.de/" },
        { "https://\u2615.example/", "https://xn--53h.example/" },
        { "https://\u05D0\u05D1.example/", "https://xn--4dbc.example/" },
        { "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/" },
        { "https://\uFF25\uFF38\uFF21\uFF2D\uFF30\uFF2C\uFF25.com", "https://example.com/" },
        { "https://ex\u3002ample/", "https://ex.ample/" },
        { "https://%C3%BC.example/", "https://xn--tda.example/" },
        { "https://a_b.example/", "https://a_b.example/" },
        { "https://-a-.example/", "https://-a-.example/" },
        { "https://a..b/", "https://a..b/" },
        { "https://xn--a.example/", absent },
        { "https://\u00AD/", absent },
        { "https://%ff.example/", absent },
        { "https://\xFF.example/", absent },
        { "https://ex%00ample/", absent },
        { "https://exa%23mple.org/", absent },
        { "https://ex%2Fample/", absent },
        { "https://ex\uFF0Fample/", absent },
        { "https://a^b/", absent },
        { "https://a|b/", absent },
        { "https://a<b/", absent },
        { "https://a%25b/", absent },
    });
}

TEST(ParseHttpsUrl, RemovesDotSegments)
{
    expect_cases({
        { "https://h/a/./b/../c", "https://h/a/c" },
        { "https://h/a/%2e/b/%2E%2e/c", "https://h/a/c" },
        { "https://h/a/.%2E/c", "https://h/c" },
        { "https://h/a/%2e./c", "https://h/c" },
        { "https://h/..", "https://h/" },
        { "https://h/a/..", "https://h/" },
        { "https://h/a/.", "https://h/a/" },
        { "https://h/a/..?q", "https://h/?q" },
        { "https://h/../../x", "https://h/x" },
        { "https://h\\a\\..\\b", "https://h/b" },
        { "https://h/..a/b.", "https://h/..a/b." },
        { "https://h//a//", "https://h//a//" },
    });
}

TEST(ParseHttpsUrl, PercentEncodesEachPartByItsOwnSet)
{
    expect_cases({
        { "https://h/a b", "https://h/a%20b" },
        { "https://h/\u00FC", "https://h/%C3%BC" },
        { "https://h/\U0001F600", "https://h/%F0%9F%98%80" },
        { "https://h/a^b`c{d}e|f\"<>", "https://h/a%5Eb%60c%7Bd%7De|f%22%3C%3E" },
        { "https://h/%zz%/a%2fb", "https://h/%zz%/a%2fb" },
        { "https://h/\0x"s, "https://h/%00x" },
        { "https://h/\x7F", "https://h/%7F" },
        { "https://h/\xFF", "https://h/%EF%BF%BD" },
        { "https://h/?a b'\"<>`\\^{}|", "https://h/?a%20b%27%22%3C%3E`\\^{}|" },
        { "https://h/?\u00FC", "https://h/?%C3%BC" },
        { "https://h/?", "https://h/?" },
        { "https://h/#a b`<>\"'", "https://h/#a%20b%60%3C%3E%22'" },
        { "https://h/#x#y?z", "https://h/#x#y?z" },
        { "https://h/#", "https://h/#" },
    });
}

} // namespace
