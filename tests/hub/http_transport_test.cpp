/*
 * Runs the HTTP client against a local HTTPS server and checks what it sends, what it hands back
 * and what it refuses. A test calls serve first, which starts the server with a handler and builds
 * an agent trusting the test authority; requests then go through http_send, and the server's own
 * record shows what arrived. Two kinds of result are kept apart throughout: once a response head
 * has come, a plain call gives an answer, with an empty body if the body is unusable, while a
 * failure before that is an error starting with "network error: ".
 */
#include "hub/http_transport.hpp"
#include "os/unique_fd.hpp"
#include "support/https_server.hpp"
#include "support/temp_folder.hpp"

#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zelvo;
using namespace zelvo::testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class HttpTransport : public ::testing::Test {
protected:
    // The certificates are written into `folder`, so that member has to stay declared before
    // `certificates`: members are built in the order of their declaration.
    HttpTransport()
        : certificates(make_test_certificates(folder.path()))
    {
    }

    // A server answering with `reply`, and an agent that trusts the test authority.
    void serve(HttpsTestServer::Handler handler, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        // Both `server` and `agent` are null until this has run, so a test must call serve before
        // get or server->url.
        server = std::make_unique<HttpsTestServer>(certificates, std::move(handler));
        HttpAgentConfig config;
        // Without this file the agent would use the system's authorities and refuse the test
        // certificate.
        config.ca_file = certificates.authority;
        config.timeout = limit;
        agent = build_http_agent(config);
    }

    std::expected<HttpResponse, std::string> get(std::string const& path, Pairs headers = {})
    {
        return http_send(*agent, HttpRequest { "GET", server->url(path), std::move(headers), std::nullopt });
    }

    TempFolder folder;
    TestCertificates certificates;
    std::unique_ptr<HttpsTestServer> server;
    std::shared_ptr<HttpAgent> agent;
};

ServedReply answer(int status, std::string const& body, Pairs const& headers = {})
{
    return ServedReply { http_answer(status, body, headers) };
}

TEST_F(HttpTransport, ADownloadKeepsItsBytesAsTheyCameAndRefusesMoreThanItsLimit)
{
    // The length is given because the text holds a zero byte, where a plain C string would end.
    // The 14 bytes are the 13 written out and the literal's closing zero.
    std::string const bytes("\x1f\x8b\xff\x00 not text", 14);
    serve([&](ServedRequest const&) { return answer(200, bytes); });
    auto download = [&](std::size_t limit) {
        // The last field, the limit, is what makes this a download with its bytes left alone; get
        // leaves it out.
        return http_send(*agent, HttpRequest { "GET", server->url("/package"), {}, std::nullopt, limit });
    };
    // The limit is inclusive: 14 bytes pass with a limit of 14 and fail with 13. Going over is an
    // error here, unlike in a plain call, which answers with an empty body.
    auto whole = download(bytes.size());
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->body, bytes);
    EXPECT_EQ(download(bytes.size() - 1).error(),
        fmt::format("network error: the download is larger than {} bytes", bytes.size() - 1));
    // The same answer as a plain call is no text, so it reads as the empty text.
    EXPECT_EQ(get("/package")->body, "");
}

TEST_F(HttpTransport, EveryStatusIsAnAnswerAndNoRedirectIsFollowed)
{
    serve([](ServedRequest const& request) {
        if (request.target == "/missing")
            return answer(404, "{\"ok\":false}");
        if (request.target == "/broken")
            return answer(500, "server trouble");
        // The target is a different port, so a client that followed it would not come back with
        // this 302.
        if (request.target == "/moved")
            return answer(302, "", { { "Location", "https://localhost:1/elsewhere" } });
        return answer(200, "fine");
    });
    struct Case {
        std::string path;
        uint16_t status;
        std::string body;
    };
    for (auto const& c : std::vector<Case> { { "/missing", 404, "{\"ok\":false}" },
             { "/broken", 500, "server trouble" }, { "/moved", 302, "" }, { "/", 200, "fine" } }) {
        SCOPED_TRACE(c.path);
        auto response = get(c.path);
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body);
    }
    auto moved = get("/moved");
    ASSERT_TRUE(moved);
    EXPECT_THAT(moved->headers,
        ::testing::Contains(
            std::pair<std::string, std::string>("location", "https://localhost:1/elsewhere")));
    // Four requests come from the loop and one from the second call to /moved.
    EXPECT_EQ(server->requests().size(), 5u); // the redirect's target was never asked for
}

TEST_F(HttpTransport, SendsTheCallersHeadersInOrderAndOnlyWhatTheClientAdds)
{
    serve([](ServedRequest const&) { return answer(200, "{}"); });
    auto response = http_send(*agent,
        HttpRequest { "POST", server->url("/api"),
            { { "Authorization", "Bearer secret" }, { "X-First", "1" }, { "X-Empty", "" },
                { "X-Second", "2" } },
            std::string("a=1&b=2") });
    ASSERT_TRUE(response) << response.error();
    // Exactly one request has to be there before the first is read, which also shows that the call
    // was not repeated.
    ASSERT_EQ(server->requests().size(), 1u);
    ServedRequest const sent = server->requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "a=1&b=2");
    EXPECT_EQ(sent.header("User-Agent"), "Zelvo");
    EXPECT_THAT(sent.header("Accept-Encoding"), HasSubstr("gzip"));
    EXPECT_EQ(sent.header("Content-Type"), ""); // the caller's to give
    EXPECT_EQ(sent.header("Expect"), "");
    std::vector<std::string> names;
    // The server's list is walked in the order of arrival and names are matched by exact case, so
    // the comparison covers order, spelling and values. X-Empty must go out with an empty value,
    // not be left out.
    for (auto const& [name, value] : sent.headers) {
        if (name.starts_with("X-") || name == "Authorization")
            names.push_back(name + "=" + value);
    }
    EXPECT_EQ(names,
        (std::vector<std::string> { "Authorization=Bearer secret", "X-First=1", "X-Empty=", "X-Second=2" }));
}

TEST_F(HttpTransport, APostWithoutABodyAndAnyOtherMethodGoOutAsGet)
{
    serve([](ServedRequest const&) { return answer(200, "ok"); });
    // POST is sent as such only when spelled in capitals and given a body. The first request lacks
    // the body, the second has another method and the third is in small letters; all become GET
    // and any body is dropped.
    for (HttpRequest request : { HttpRequest { "POST", "", {}, std::nullopt },
             HttpRequest { "PUT", "", {}, "x" }, HttpRequest { "post", "", {}, "x" } }) {
        // The address is known only once the server runs, so it is filled in here, on the loop's
        // own copy of the request.
        request.url = server->url("/");
        ASSERT_TRUE(http_send(*agent, request));
    }
    for (auto const& sent : server->requests()) {
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.body, "");
    }
}

TEST_F(HttpTransport, AHeaderValueWithALineBreakIsRefusedBeforeAnythingIsSent)
{
    serve([](ServedRequest const&) { return answer(200, "ok"); });
    // The line break would start a second header on the wire. The others are a zero byte in the
    // value, kept in the text by its explicit length of 2, a space in the name and an empty name.
    for (Pairs headers : { Pairs { { "X-A", "1\r\nX-Injected: 2" } },
             Pairs { { "X-A", std::string("1\0", 2) } }, Pairs { { "X A", "1" } }, Pairs { { "", "1" } } }) {
        auto response = get("/", headers);
        ASSERT_FALSE(response);
        EXPECT_THAT(response.error(), StartsWith("network error: "));
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpTransport, ResponseHeadersComeLowerCasedGroupedAndVisibleAsciiOnly)
{
    serve([](ServedRequest const&) {
        // Written out by hand so that the repeated X-Tag headers stand apart, with Set-Cookie
        // between them, and a value can carry bytes outside ASCII.
        return ServedReply { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Tag: a\r\nSet-Cookie: one\r\n"
                             "X-Tag: b\r\nX-Name: caf\xc3\xa9\r\nX-Tab: a\tb\r\n\r\nok" };
    });
    auto response = get("/");
    ASSERT_TRUE(response) << response.error();
    // The second x-tag moves up to join the first, ahead of set-cookie. A value with a byte
    // outside ASCII becomes empty as a whole, not cut to "caf", and its name stays; a tab is
    // allowed.
    EXPECT_EQ(response->headers,
        (Pairs { { "content-length", "2" }, { "x-tag", "a" }, { "x-tag", "b" }, { "set-cookie", "one" },
            { "x-name", "" }, { "x-tab", "a\tb" } }));
}

TEST_F(HttpTransport, AGzipBodyComesBackDecoded)
{
    // With more than 70000 bytes, equality shows that the whole body was decoded, not just a first
    // piece.
    std::string const json = R"({"ok":true,"items":[1,2,3],"text":")" + std::string(70000, 'z') + "\"}";
    serve([&](ServedRequest const&) {
        return answer(200, gzip_stored(json), { { "Content-Encoding", "gzip" } });
    });
    auto response = get("/");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body, json);
}

TEST_F(HttpTransport, ABodyPastTheLimitOrNotUtf8ReadsAsEmptyWithTheHeadKept)
{
    // This is 32 * 1024 * 1024 bytes. A body of exactly this size comes back whole; one more byte
    // and it reads as empty.
    std::size_t const limit = 33554432;
    serve([&](ServedRequest const& request) {
        if (request.target == "/limit")
            return answer(200, std::string(limit, 'a'), { { "X-Kind", "limit" } });
        if (request.target == "/past")
            return answer(200, std::string(limit + 1, 'a'), { { "X-Kind", "past" } });
        // This body only passes the limit once the gzip layer is taken off, or is counted after
        // it, so a body that decodes to limit + 1 bytes must read as empty too.
        if (request.target == "/zipped-past")
            return answer(200, gzip_stored(std::string(limit + 1, 'a')), { { "Content-Encoding", "gzip" } });
        // The byte 0xff cannot occur in UTF-8. The two good letters before it are dropped as well,
        // and the unusual 201 shows that the status is the server's own.
        return answer(201, "ab\xff", { { "X-Kind", "bad" } });
    });
    auto at_limit = get("/limit");
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->body.size(), limit);

    for (std::string kind : { "past", "bad" }) {
        auto response = get(kind == "past" ? "/past" : "/bad");
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, kind == "past" ? 200 : 201);
        EXPECT_EQ(response->body, "");
        EXPECT_THAT(
            response->headers, ::testing::Contains(std::pair<std::string, std::string>("x-kind", kind)));
    }
    auto zipped = get("/zipped-past");
    ASSERT_TRUE(zipped) << zipped.error();
    EXPECT_EQ(zipped->status, 200);
    EXPECT_EQ(zipped->body, "");
}

TEST_F(HttpTransport, AStallingServerMeetsTheTimeLimit)
{
    serve(
        [](ServedRequest const& request) {
            // For /head nothing is sent within the limit. For any other path the head and most of
            // the body go out and the last five bytes are held back.
            ServedReply reply = answer(200, "a body that never ends");
            if (request.target == "/head")
                reply.stall_before = std::chrono::hours(1);
            else
                reply.stall_after = reply.bytes.size() - 5;
            return reply;
        },
        std::chrono::milliseconds(1000));
    auto no_head = get("/head");
    ASSERT_FALSE(no_head);
    EXPECT_THAT(no_head.error(), StartsWith("network error: "));
    EXPECT_THAT(no_head.error(), HasSubstr("timed out"));

    // The same time limit gives an answer here, not an error, because the head had already come.
    // The part of the body that arrived is not handed over.
    auto no_body_end = get("/body");
    ASSERT_TRUE(no_body_end) << no_body_end.error();
    EXPECT_EQ(no_body_end->status, 200);
    EXPECT_EQ(no_body_end->body, "");
}

TEST_F(HttpTransport, AnUntrustedOrMisnamedCertificateAndPlainHttpAreRefused)
{
    serve([](ServedRequest const&) { return answer(200, "secret"); });
    // Each pair has its own agent because the first case needs one without the test authority; the
    // rest fail on the address even with the right authority.
    std::vector<std::pair<std::string, std::shared_ptr<HttpAgent>>> cases {
        // The system's authorities, which never signed the test certificate.
        { server->url("/"), build_http_agent() },
        // The certificate names localhost, not the address.
        { "https://127.0.0.1:" + std::to_string(server->port()) + "/", agent },
        { "http://localhost:" + std::to_string(server->port()) + "/", agent },
        { "ftp://localhost:" + std::to_string(server->port()) + "/", agent },
        { "not a url", agent },
    };
    for (auto const& [url, client] : cases) {
        SCOPED_TRACE(url);
        auto response = http_send(*client, HttpRequest { "GET", url, {}, std::nullopt });
        ASSERT_FALSE(response);
        EXPECT_THAT(response.error(), StartsWith("network error: "));
    }
    // Each refusal comes before a request is sent, so the handler never gets to answer with its
    // body.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpTransport, CallsFromManyThreadsShareConnections)
{
    serve([](ServedRequest const& request) { return answer(200, request.target); });
    auto send = http_transport(agent);
    ASSERT_EQ(send(HttpRequest { "GET", server->url("/first"), {}, std::nullopt }).value().body, "/first");
    ASSERT_EQ(send(HttpRequest { "GET", server->url("/second"), {}, std::nullopt }).value().body, "/second");
    // The calls ran one after the other, so the second must have reused the connection the first
    // left open.
    EXPECT_EQ(server->connections(), 1);

    std::atomic<int> right { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them through the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string path = "/" + std::to_string(t) + "-" + std::to_string(i);
                auto response = send(HttpRequest { "GET", server->url(path), {}, std::nullopt });
                // The handler echoes the path and every path is unique, such as /3-7, so a match
                // proves that no thread got another's answer. A failed call adds 0 without its
                // body being read.
                right += response && response->body == path;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(right, 80);
    // At most eight calls are under way at once, which allows eight connections besides the first;
    // one for each call would make over eighty.
    EXPECT_LE(server->connections(), 9);
}

// What the end-to-end tests rely on: in a private network and mount namespace,
// with /etc/hosts sending a real host name to the loopback and the system's CA
// bundle replaced by the test authority, the product's own agent (no CA file of
// its own) reaches our server under that name.
TEST_F(HttpTransport, ReachesARealHostNameThroughTheSystemsTrustInAPrivateNamespace)
{
    TestCertificates const slack = make_test_certificates(folder.path(), "slack.com");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is mounted.
    std::ofstream(folder / "hosts") << "127.0.0.1 localhost\n127.0.0.1 slack.com\n";

    // The values are the child's exit codes, with 0 for success, and the failure message at the
    // end lists them by number: a new step must be added to both in the same place.
    enum Step { ok, unshared, private_mounts, loopback_up, hosts, bundle, answered };
    // The namespace changes are made in a child, so the test process keeps its own network and
    // mounts. The child leaves through _exit, which skips the destructors and exit handlers it
    // inherited.
    pid_t child = ::fork();
    if (child == 0) {
        // This needs the right to create namespaces; where that is denied the child ends with 1
        // and the test fails.
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            ::_exit(unshared);
        // Nothing mounted here may reach the machine's own namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(private_mounts);
        // A new network namespace starts with its loopback down. The interface is set through a
        // socket, which must be opened after unshare to belong to the new namespace.
        UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq loopback {};
        std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
        // The flags are read first and IFF_UP is added to them, so that the others are written
        // back unchanged.
        if (::ioctl(control.get(), SIOCGIFFLAGS, &loopback) != 0
            || (loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP),
                ::ioctl(control.get(), SIOCSIFFLAGS, &loopback) != 0))
            ::_exit(loopback_up);
        if (::mount((folder / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(hosts);
        if (::mount(slack.authority.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr)
            != 0)
            ::_exit(bundle);
        // Declared outside the block so that the result outlives the server, which has to be
        // destroyed by the closing brace because _exit would not do it.
        bool served = false;
        {
            // Gone, its threads joined, before the child ends.
            HttpsTestServer fake(
                slack, [](ServedRequest const&) { return answer(200, R"({"ok":true})"); }, 443);
            // The agent is built after the mounts, with no configuration, so the system's bundle
            // it relies on is already the test authority. The address gives no port, hence the
            // server on 443, the default for HTTPS.
            auto response = http_send(*build_http_agent(),
                HttpRequest { "GET", "https://slack.com/api/auth.test", {}, std::nullopt });
            served = response && response->status == 200 && response->body == R"({"ok":true})";
        }
        ::_exit(served ? ok : answered);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself; one killed by a signal
    // fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ok)
        << "failed at step " << WEXITSTATUS(status)
        << " (1 unshare, 2 private mounts, 3 loopback, 4 hosts, 5 CA bundle, 6 answer)";
}

} // namespace
