/*
 * Drives the loopback sign-in listener through real sockets on the local machine: requests go out
 * as raw bytes, and the replies are compared byte for byte. An Attempt binds a listener to one of
 * two ports and runs its wait on another thread, while the test plays the browser with round_trip
 * and reads the outcome from the future. Other tests call the wait directly to look at time
 * limits, cancelling and the release of threads. The page a client receives and the result of the
 * wait are separate outcomes, so many tests check both. The PKCE values and the parsing of the
 * callback's query are tested without a listener.
 */
#include "hub/loopback_sign_in.hpp"
#include "hub/pkce.hpp"

#include <arpa/inet.h>
#include <filesystem>
#include <fmt/core.h>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

using namespace zelvo;
using ::testing::StartsWith;

namespace {

using namespace std::chrono_literals;

std::string const kPath = "/slack/callback";
// Holds a space, a slash and a two-byte UTF-8 character, so it matches only once the query has
// been decoded.
std::string const kState = "st ate/\xc3\xa9";
// The form encoding of kState: the space becomes +, the slash %2F, and the bytes C3 A9 become
// %C3%A9.
std::string const kStateQuery = "st+ate%2F%C3%A9";

// The storage is large enough and aligned for either address family; size is the length of the one
// filled in, which bind and connect must be given.
struct LoopbackAddress {
    sockaddr_storage storage {};
    socklen_t size { 0 };
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// Takes any family other than AF_INET as IPv6. The port comes in host byte order and is stored in
// network order.
LoopbackAddress loopback(int family, uint16_t port)
{
    LoopbackAddress out;
    if (family == AF_INET) {
        auto* address = reinterpret_cast<sockaddr_in*>(&out.storage);
        address->sin_family = AF_INET;
        address->sin_port = htons(port);
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        out.size = sizeof(sockaddr_in);
    } else {
        auto* address = reinterpret_cast<sockaddr_in6*>(&out.storage);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(port);
        address->sin6_addr = in6addr_loopback;
        out.size = sizeof(sockaddr_in6);
    }
    return out;
}

// A socket of our own on a loopback address, at `port` (0: any free port).
UniqueFd taken_port(int family, uint16_t port = 0)
{
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    // IPV6_V6ONLY has to be set before bind; it keeps the socket to IPv6 alone.
    if (family == AF_INET6)
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    LoopbackAddress address = loopback(family, port);
    // Nothing accepts on this socket; listening is enough to hold the port. A failure gives an
    // empty UniqueFd, which tests as false.
    if (::bind(fd.get(), address.get(), address.size) != 0 || ::listen(fd.get(), 4) != 0)
        return UniqueFd();
    return fd;
}

// Asks the kernel for the bound address, since for port 0 the kernel picked the number itself. The
// family in the answer tells which layout to read the port from.
uint16_t port_of(UniqueFd const& fd)
{
    sockaddr_storage storage {};
    socklen_t size = sizeof storage;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&storage), &size);
    return ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                              : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

// Two ports that were free a moment ago.
PortPair free_ports()
{
    // Holding both sockets open together makes the two ports differ. Both close on return, so the
    // listener under test can bind them.
    UniqueFd a = taken_port(AF_INET), b = taken_port(AF_INET);
    return { port_of(a), port_of(b) };
}

// Finds out by listening on [::1] at any free port; that socket closes again at once.
bool has_ipv6()
{
    return static_cast<bool>(taken_port(AF_INET6));
}

// The connection stands as soon as the kernel has queued it, so this can succeed before the
// listener has accepted it.
UniqueFd connect_to(uint16_t port, int family = AF_INET)
{
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    LoopbackAddress address = loopback(family, port);
    if (::connect(fd.get(), address.get(), address.size) != 0)
        return UniqueFd();
    // Bounds each recv to 20 seconds, so that a listener which stays silent fails a comparison and
    // does not hang the test.
    timeval wait { 20, 0 };
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

bool send_all(int fd, std::string_view bytes)
{
    // send may take just part of the bytes; the rest is offered again until none is left.
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL, writing to a closed connection is an error to return; without it
        // SIGPIPE would end the whole test program.
        ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Reads until the other side closes (0) or recv fails or times out (-1). What came so far is
// returned in each case, so a missing or cut reply shows up as a mismatch.
std::string read_to_end(int fd)
{
    std::string out;
    char chunk[4096];
    for (;;) {
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return out;
        out.append(chunk, static_cast<std::size_t>(got));
    }
}

// Sends the request (from a thread of its own, since the listener reads only
// its start) and answers what came back.
std::string round_trip(uint16_t port, std::string const& request, int family = AF_INET)
{
    UniqueFd fd = connect_to(port, family);
    if (!fd)
        return "<no connection>";
    // The half-close marks the end of the request while the reply can still come in. The result of
    // send_all is ignored, because the listener may answer and close before a long request is
    // through.
    std::thread sender([&] {
        send_all(fd.get(), request);
        ::shutdown(fd.get(), SHUT_WR);
    });
    std::string reply = read_to_end(fd.get());
    // The thread uses fd and request by reference, so it has to end before they go.
    sender.join();
    return reply;
}

// Replies are compared whole, so the order and spelling of the headers count. Content-Length comes
// from the body: "Not a Zelvo sign-in reply." gives 26.
std::string plain_reply(std::string const& status, std::string const& body)
{
    return fmt::format("HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
                       "Connection: close\r\nContent-Length: {}\r\n\r\n{}",
        status, body.size(), body);
}

std::string const kBadRequest = plain_reply("400 Bad Request", "Not a Zelvo sign-in reply.");
std::string const kSignedIn = plain_reply("200 OK", "Zelvo is signed in. You can close this tab.");
// Also a 200: the listener did get its reply, and just the text tells the user that the sign-in
// failed.
std::string const kNotCompleted
    = plain_reply("200 OK", "Zelvo sign-in did not complete. You can close this tab.");

// The target goes in exactly as given, so callers encode it themselves. The last two bytes are the
// blank line that ends the headers; the megabyte header case cuts them off to add one more header.
std::string get(std::string const& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nAccept: text/html\r\n\r\n";
}

// Built from kPath and kStateQuery, so it must stay below them: strings at this level are
// initialised from top to bottom.
std::string const kGoodReply = get(kPath + "?state=" + kStateQuery + "&code=the-code");

// A listener on free ports with its wait running on another thread.
struct Attempt {
    // A failed bind is thrown, since a constructor cannot use ASSERT; the test then fails with the
    // listener's own error text.
    explicit Attempt(std::chrono::milliseconds limit = 60s, PortPair ports = free_ports())
    {
        auto bound = bind_loopback(ports, kPath, kState);
        if (!bound)
            throw std::runtime_error(bound.error());
        listener = std::move(*bound);
        // The task keeps a pointer to this Attempt, so an Attempt must stay where it was built
        // while the wait runs.
        result = std::async(
            std::launch::async, [this, limit] { return wait_for_sign_in_reply(listener, limit); });
    }
    // Looks without waiting and without taking the result. It must not be called after
    // result.get(), which leaves the future empty.
    bool ended() { return result.wait_for(0s) == std::future_status::ready; }

    // Declared before result, and so destroyed after it. The future of std::async waits for its
    // task when destroyed, which keeps the listener alive until the wait is over; a test that
    // stops early may therefore last until the limit.
    SignInListener listener;
    std::future<SignInResult> result;
};

TEST(Pkce, MatchesTheWorkedExampleOfRfc7636)
{
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // In groups of six bits, FB FF FE is 62, 63, 63, 62: the two values whose characters differ
    // from plain base64, here - and _.
    EXPECT_EQ(base64url(std::string("\xfb\xff\xfe", 3)), "-__-");
    // One byte gives two characters, with no = padding after them.
    EXPECT_EQ(base64url("a"), "YQ");
}

TEST(Pkce, IsFreshBase64urlOfTheRightLengths)
{
    auto is_base64url = [](std::string const& text) {
        return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")
            == std::string::npos;
    };
    Pkce first = make_pkce(), second = make_pkce();
    for (Pkce const& pkce : { first, second }) {
        // 43 characters are 32 bytes in unpadded base64url (256 bits at 6 each, rounded up), and
        // 22 are 16 bytes.
        EXPECT_EQ(pkce.verifier.size(), 43u);
        EXPECT_EQ(pkce.challenge.size(), 43u);
        EXPECT_EQ(pkce.state.size(), 22u);
        EXPECT_TRUE(is_base64url(pkce.verifier) && is_base64url(pkce.challenge) && is_base64url(pkce.state));
        EXPECT_EQ(pkce.challenge, pkce_challenge(pkce.verifier));
    }
    EXPECT_NE(first.verifier, second.verifier);
    EXPECT_NE(first.state, second.state);
}

TEST(BindLoopback, ListensOnBothLoopbackAddresses)
{
    auto listener = bind_loopback(free_ports(), kPath, kState);
    ASSERT_TRUE(listener) << listener.error();
    // One socket for each address, both at the same port; the redirect names localhost, which a
    // browser may resolve to either.
    EXPECT_EQ(listener->sockets.size(), has_ipv6() ? 2u : 1u);
    EXPECT_EQ(redirect_uri(*listener), fmt::format("http://localhost:{}/slack/callback", listener->port));
    EXPECT_FALSE(listener->cancel->load());
}

TEST(BindLoopback, ATakenFirstPortMovesToTheSecond)
{
    PortPair ports = free_ports();
    // Either address being taken must rule out the whole port, so each is occupied in turn. The
    // occupying socket closes at the end of its round, which frees the first port for the next.
    for (int family : { AF_INET, AF_INET6 }) {
        if (family == AF_INET6 && !has_ipv6())
            continue;
        SCOPED_TRACE(family == AF_INET ? "127.0.0.1 taken" : "[::1] taken");
        UniqueFd other = taken_port(family, ports[0]);
        ASSERT_TRUE(other);
        auto listener = bind_loopback(ports, kPath, kState);
        ASSERT_TRUE(listener) << listener.error();
        EXPECT_EQ(listener->port, ports[1]);
        EXPECT_EQ(redirect_uri(*listener), fmt::format("http://localhost:{}/slack/callback", ports[1]));
    }
}

TEST(BindLoopback, ATakenPairNamesTheSecondPort)
{
    PortPair ports = free_ports();
    // Both stay open for the whole test, so neither port can be bound and the error names the last
    // one.
    UniqueFd first = taken_port(AF_INET, ports[0]), second = taken_port(AF_INET, ports[1]);
    ASSERT_TRUE(first && second);
    auto listener = bind_loopback(ports, kPath, kState);
    ASSERT_FALSE(listener);
    EXPECT_EQ(listener.error(),
        fmt::format("Zelvo cannot listen for the sign-in reply on port {} (address in use)", ports[1]));
}

TEST(BindLoopback, AFinishedAttemptFreesItsPortForTheNext)
{
    PortPair ports = free_ports();
    // The second round needs the first port again straight after a connection on it was served.
    // Falling back to the second port would fail the check on the port number.
    for (int round = 0; round < 2; ++round) {
        Attempt attempt(60s, ports);
        EXPECT_EQ(attempt.listener.port, ports[0]);
        EXPECT_EQ(round_trip(ports[0], kGoodReply), kSignedIn);
        EXPECT_EQ(attempt.result.get(), SignInResult("the-code"));
    }
}

// One request with the exact reply expected for it and what the wait should then return.
struct CorpusCase {
    // Becomes part of the test's name, so it must be unique and use just letters, digits and
    // underscores.
    std::string name;
    std::string request;
    std::string reply;
    std::optional<SignInResult> result; // none: not a reply, the wait goes on
};

// Found by gtest when it prints a parameter; the name alone keeps megabyte requests out of the
// output.
void PrintTo(CorpusCase const& c, std::ostream* out)
{
    *out << c.name;
}

// Puts the text on the error side of a SignInResult, for comparing with what a wait returned.
SignInResult refused(std::string text)
{
    return std::unexpected(std::move(text));
}

// The cases with a result fix how a reply is read: dot segments in the path are resolved, the
// first of two equal keys counts, and values are form-decoded, so c%2Bd+e becomes "c+d e". An
// error text is cut to 60 characters and its CR LF becomes one space. The cases without a result
// differ in path, state, method or form, get a 400 and leave the wait running.
std::vector<CorpusCase> corpus()
{
    std::string const state = "state=" + kStateQuery;
    std::string const long_error(200, 'e');
    // 1,048,576 bytes. As a header after a good request line they do no harm; inside the request
    // line they make the request a bad one.
    std::string const megabyte(1 << 20, 'a');
    return {
        { "reply", kGoodReply, kSignedIn, SignInResult("the-code") },
        { "reply_without_line_end", "GET " + kPath + "?" + state + "&code=c", kSignedIn, SignInResult("c") },
        { "dot_segments_normalised", get("/slack/x/../callback?" + state + "&code=c"), kSignedIn,
            SignInResult("c") },
        { "fragment_ignored", get(kPath + "?" + state + "&code=c#frag"), kSignedIn, SignInResult("c") },
        { "decoded_code", get(kPath + "?code=c%2Bd+e&" + state), kSignedIn, SignInResult("c+d e") },
        { "empty_code", get(kPath + "?" + state + "&code="), kSignedIn, SignInResult("") },
        { "two_codes_first_counts", get(kPath + "?" + state + "&code=first&code=second"), kSignedIn,
            SignInResult("first") },
        { "error_answer", get(kPath + "?" + state + "&error=access_denied"), kNotCompleted,
            refused("Sign-in refused (access_denied)") },
        { "empty_error", get(kPath + "?" + state + "&error="), kNotCompleted, refused("Sign-in refused ()") },
        { "no_code_no_error", get(kPath + "?" + state), kNotCompleted, refused("Sign-in refused") },
        { "long_error_cut", get(kPath + "?" + state + "&error=" + long_error), kNotCompleted,
            refused("Sign-in refused (" + long_error.substr(0, 60) + ")") },
        { "error_with_line_break", get(kPath + "?" + state + "&error=bad%0D%0AZelvo:+forged"), kNotCompleted,
            refused("Sign-in refused (bad Zelvo: forged)") },
        { "header_of_a_megabyte",
            kGoodReply.substr(0, kGoodReply.size() - 2) + "X-Big: " + megabyte + "\r\n\r\n", kSignedIn,
            SignInResult("the-code") },
        { "wrong_path", get("/favicon.ico?" + state + "&code=c"), kBadRequest, std::nullopt },
        { "other_source_path", get("/atlassian/callback?" + state + "&code=c"), kBadRequest, std::nullopt },
        { "trailing_slash", get(kPath + "/?" + state + "&code=c"), kBadRequest, std::nullopt },
        { "missing_state", get(kPath + "?code=c"), kBadRequest, std::nullopt },
        { "wrong_state", get(kPath + "?state=other&code=c"), kBadRequest, std::nullopt },
        { "state_undecoded", get(kPath + "?state=st%20ate/%C3%A9x&code=c"), kBadRequest, std::nullopt },
        { "second_state_right", get(kPath + "?state=other&" + state + "&code=c"), kBadRequest, std::nullopt },
        { "post", "POST " + kPath + "?" + state + "&code=c HTTP/1.1\r\n\r\n", kBadRequest, std::nullopt },
        { "lower_case_get", "get " + kPath + "?" + state + "&code=c HTTP/1.1\r\n\r\n", kBadRequest,
            std::nullopt },
        { "absolute_form", get("http://localhost" + kPath + "?" + state + "&code=c"), kBadRequest,
            std::nullopt },
        { "no_target", "GET\r\n\r\n", kBadRequest, std::nullopt },
        { "empty_request", "", kBadRequest, std::nullopt },
        { "not_utf8", "\xff\xfe\xfd GET \x80\r\n\r\n", kBadRequest, std::nullopt },
        { "request_line_of_a_megabyte", get(kPath + "?" + state + "&code=" + megabyte), kBadRequest,
            std::nullopt },
        { "header_of_a_megabyte_wrong_state",
            get(kPath + "?state=x&code=c") + "X-Big: " + megabyte + "\r\n\r\n", kBadRequest, std::nullopt },
    };
}

// Adds nothing to the gtest base; TEST_P needs a class of its own to tie the cases to.
class Corpus : public ::testing::TestWithParam<CorpusCase> { };

TEST_P(Corpus, IsAnsweredAndEndsTheWaitOnlyWhenItIsTheReply)
{
    CorpusCase const& c = GetParam();
    // A fresh listener for each case, so no case sees a wait that an earlier one ended.
    Attempt attempt;
    EXPECT_EQ(round_trip(attempt.listener.port, c.request), c.reply);
    if (c.result) {
        EXPECT_EQ(attempt.result.get(), *c.result);
        return;
    }
    // Still waiting: the real reply that follows is the one taken.
    EXPECT_FALSE(attempt.ended());
    EXPECT_EQ(round_trip(attempt.listener.port, kGoodReply), kSignedIn);
    EXPECT_EQ(attempt.result.get(), SignInResult("the-code"));
}

// Runs the test once per case, and the lambda names each run after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(Requests, Corpus, ::testing::ValuesIn(corpus()),
    [](::testing::TestParamInfo<CorpusCase> const& info) { return info.param.name; });

// Over [::1] where the system has IPv6; without it the listener works on 127.0.0.1 alone.
TEST(WaitForSignInReply, TheReplyMayComeOverEitherLoopbackAddress)
{
    Attempt attempt;
    int const family = has_ipv6() ? AF_INET6 : AF_INET;
    EXPECT_EQ(attempt.listener.sockets.size(), family == AF_INET6 ? 2u : 1u);
    EXPECT_EQ(round_trip(attempt.listener.port, kGoodReply, family), kSignedIn);
    EXPECT_EQ(attempt.result.get(), SignInResult("the-code"));
}

TEST(WaitForSignInReply, SlowOrSilentConnectionsDoNotHoldTheListener)
{
    Attempt attempt;
    // Both connect before the real reply does, so a listener that served connections strictly one
    // after another would be stuck on them.
    UniqueFd silent = connect_to(attempt.listener.port);
    UniqueFd slow = connect_to(attempt.listener.port);
    // Checked before the thread starts, because leaving the test with an unjoined std::thread
    // would end the program.
    ASSERT_TRUE(silent && slow);
    std::promise<std::string> slow_reply;
    std::atomic<int> sent { 0 };
    std::thread trickle([&] {
        std::string const request = kGoodReply;
        for (char c : request) {
            if (!send_all(slow.get(), std::string_view(&c, 1)))
                break;
            ++sent;
            std::this_thread::sleep_for(1s);
            // A poll of zero length: the trickle stops as soon as a reply or a close can be read.
            pollfd readable { slow.get(), POLLIN, 0 };
            if (::poll(&readable, 1, 0) > 0)
                break;
        }
        slow_reply.set_value(read_to_end(slow.get()));
    });
    EXPECT_EQ(round_trip(attempt.listener.port, kGoodReply), kSignedIn);
    EXPECT_EQ(attempt.result.get(), SignInResult("the-code"));
    // Only its first byte was judged, and it was let go after a short while.
    EXPECT_EQ(slow_reply.get_future().get(), kBadRequest);
    trickle.join();
    // One byte goes out each second, so at most four sent means the answer came within about four
    // seconds, long before the request was complete.
    EXPECT_LT(sent.load(), 5);
}

TEST(WaitForSignInReply, AThousandConnectionsAtOnceAreAllAnsweredAndTheReplyStillTaken)
{
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Client and accepted sockets live in this one process, so 1000 connections take some 2000
    // descriptors. The soft limit goes up to 4096 or the hard limit, whichever is lower, and is
    // not reduced: 1024 becomes 4096, 8192 stays. The change lasts for the rest of the process.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);

    Attempt attempt;
    std::vector<UniqueFd> clients;
    for (int i = 0; i < 1000; ++i) {
        UniqueFd fd = connect_to(attempt.listener.port);
        ASSERT_TRUE(fd) << "connection " << i;
        // The replies are left unread in the client sockets until the wait is over.
        ASSERT_TRUE(send_all(fd.get(), get("/slack/callback?state=guess" + std::to_string(i) + "&code=c")));
        ::shutdown(fd.get(), SHUT_WR);
        clients.push_back(std::move(fd));
    }
    EXPECT_EQ(round_trip(attempt.listener.port, kGoodReply), kSignedIn);
    EXPECT_EQ(attempt.result.get(), SignInResult("the-code"));
    int refused = 0;
    // Each comparison adds 1 when the whole page matches, so 1000 means that no connection was
    // dropped or cut short.
    for (auto const& fd : clients)
        refused += read_to_end(fd.get()) == kBadRequest;
    EXPECT_EQ(refused, 1000);
}

TEST(WaitForSignInReply, CancelFromAnotherThreadEndsTheWait)
{
    Attempt attempt;
    SignInSlot slot;
    cancel_waiting_sign_in(slot); // nothing running: nothing happens
    // The slot now shares the listener's cancel flag, which is how a cancel through the slot
    // reaches the waiting thread.
    hold_sign_in(slot, attempt.listener.cancel);
    EXPECT_FALSE(attempt.ended());
    cancel_waiting_sign_in(slot);
    EXPECT_EQ(attempt.result.get(), refused("Sign-in cancelled"));
    // Empties the slot, so a later cancel has nothing left to act on.
    release_sign_in(slot);
    EXPECT_FALSE(slot.cancel);
}

TEST(WaitForSignInReply, TheLimitEndsTheWaitAndWinsOverACancel)
{
    auto listener = bind_loopback(free_ports(), kPath, kState);
    ASSERT_TRUE(listener);
    EXPECT_EQ(wait_for_sign_in_reply(*listener, 100ms), refused("Sign-in timed out"));
    // The flag stays set over both waits below. With 0 ms the limit has already passed and is what
    // gets reported; with 1 s there is time left, so the cancel is.
    listener->cancel->store(true);
    EXPECT_EQ(wait_for_sign_in_reply(*listener, 0ms), refused("Sign-in timed out"));
    EXPECT_EQ(wait_for_sign_in_reply(*listener, 1s), refused("Sign-in cancelled"));
}

TEST(WaitForSignInReply, AReplyAfterTheEndStillGetsItsPageButIsNotUsed)
{
    Attempt attempt(300ms);
    // Connects within the 300 ms but sends nothing until the wait has timed out. The listener
    // still lives inside the Attempt, so the request is answered although its code goes nowhere.
    UniqueFd late = connect_to(attempt.listener.port);
    ASSERT_TRUE(late);
    EXPECT_EQ(attempt.result.get(), refused("Sign-in timed out"));
    ASSERT_TRUE(send_all(late.get(), kGoodReply));
    ::shutdown(late.get(), SHUT_WR);
    EXPECT_EQ(read_to_end(late.get()), kSignedIn);
}

// Linux keeps one entry in this directory for each thread of the process.
std::size_t thread_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(SignInListener, ReleasedItLeavesNoThreadAndItsAcceptedConnectionsAnswered)
{
    std::size_t const before = thread_count();
    // These live outside the block because the reader goes on using them while the listener is
    // being destroyed at its end.
    UniqueFd late;
    std::string late_reply;
    std::thread reader;
    {
        auto listener = bind_loopback(free_ports(), kPath, kState);
        ASSERT_TRUE(listener) << listener.error();
        std::thread browser([port = listener->port] { round_trip(port, kGoodReply); });
        late = connect_to(listener->port);
        ASSERT_TRUE(late);
        EXPECT_EQ(wait_for_sign_in_reply(*listener, 60s), SignInResult("the-code"));
        browser.join();
        // Accepted during the wait, it sends its request only as the listener goes.
        reader = std::thread([&] {
            send_all(late.get(), get("/favicon.ico"));
            ::shutdown(late.get(), SHUT_WR);
            late_reply = read_to_end(late.get());
        });
    }
    // The join comes before late_reply is read, and it also takes the reader out of the thread
    // count.
    reader.join();
    EXPECT_EQ(late_reply, kBadRequest);
    EXPECT_EQ(thread_count(), before);
}

TEST(SignInThroughBrowser, OpensTheAuthorisationPageAndTakesItsReply)
{
    Pkce pkce = make_pkce();
    // The listener expects the same state that goes into the page's address; being base64url, it
    // needs no encoding there.
    auto listener = bind_loopback(free_ports(), kPath, pkce.state);
    ASSERT_TRUE(listener);
    std::string const page = "https://slack.com/oauth/v2/authorize?state=" + pkce.state
        + "&redirect_uri=" + redirect_uri(*listener);
    std::string opened;
    std::thread browser;
    // Stands in for opening a browser. The reply is sent from a thread, so the callback returns
    // without waiting for an answer.
    auto result = sign_in_through_browser(*listener, page, [&](std::string const& url) {
        opened = url;
        // The browser, after the user agreed: the redirect with the page's state.
        browser = std::thread([port = listener->port, state = pkce.state] {
            round_trip(port, get("/slack/callback?code=granted&state=" + state));
        });
    });
    browser.join();
    EXPECT_EQ(opened, page);
    EXPECT_EQ(result, SignInResult("granted"));
}

TEST(QueryValue, DecodesFormEncodingAndTakesTheFirstPair)
{
    // Covers an empty pair between two ampersands, a key without =, a broken escape that is kept
    // as %zz, an encoded key (%73tate is state), and a byte that is not UTF-8, which becomes
    // U+FFFD.
    auto url = parse_callback_target("/p?a=1&&b&c=x+y%20z%zz&a=2&%73tate=s&bad=%ff");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path, "/p");
    EXPECT_EQ(query_value(*url, "a"), "1");
    EXPECT_EQ(query_value(*url, "b"), "");
    EXPECT_EQ(query_value(*url, "c"), "x y z%zz");
    EXPECT_EQ(query_value(*url, "state"), "s");
    EXPECT_EQ(query_value(*url, "bad"), "\xef\xbf\xbd");
    // An absent key gives no value at all, unlike b above, which is present and empty.
    EXPECT_FALSE(query_value(*url, "missing"));
    EXPECT_FALSE(query_value(*parse_callback_target("/p"), "a"));
}

} // namespace
