/*
 * Takes the browser redirect that ends a sign-in: one server thread polls the loopback sockets and
 * the accepted connections, judges each request by path and state, and hands a result to the
 * thread that waits. `bind_loopback` comes first, as it opens the sockets and starts the thread; a
 * wait then turns accepting on and off. Both threads share the fields under the server's mutex,
 * with an eventfd to wake the poll loop and a condition variable to wake the wait. Each connection
 * carries the number of its wait, so a late reply to an earlier wait cannot end a newer one.
 */
#include "hub/loopback_sign_in.hpp"

#include "text/clean.hpp"
#include "text/https_url.hpp"
#include "text/percent_decoding.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fmt/core.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zelvo {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Sizes the receive buffer and is also the length from which `judge_sign_in_request` refuses a
// request without a line feed. Both must use the same number, or a request line cut by the buffer
// could pass for a whole one.
constexpr std::size_t request_limit = 8192;
// Bounds the wait for a request and then, counted afresh, the sending of the answer.
constexpr std::chrono::milliseconds receive_limit { 5000 };
// A flood of connections must not hold up the real reply behind it.
constexpr int accepts_per_pass = 64;
// How long the drain after an answer reads what the peer still sends: in all, and
// without a byte.
constexpr std::chrono::milliseconds drain_limit { 1000 };
constexpr std::chrono::milliseconds drain_quiet { 200 };
// 4 MiB, or 4194304 bytes. It is checked before each read, so a drain can go over it by less than
// one buffer.
constexpr std::size_t drain_bytes = std::size_t(4) << 20;
// Out of descriptors, accepting waits this long for connections to close.
constexpr std::chrono::milliseconds accept_pause { 100 };

std::string_view const not_a_reply = "Not a Zelvo sign-in reply.";

// The kind of failure, in a few lower-case words.
std::string failure_kind(int error)
{
    switch (error) {
    case EADDRINUSE:
        return "address in use";
    case EADDRNOTAVAIL:
        return "address not available";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOMEM:
    case ENOBUFS:
        return "out of memory";
    default:
        break;
    }
    // Lowers the first letter so that the text fits inside the parentheses of a message:
    // "Connection refused" becomes "connection refused".
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Keeps the bare errno value, because `listen_on_port` must compare it before it is turned into
// text.
struct ListenFailure {
    int error;
};

std::expected<UniqueFd, ListenFailure> listen_on(int family, uint16_t port)
{
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return std::unexpected(ListenFailure { errno });
    int one = 1;
    // Connections of an earlier attempt still in TIME_WAIT must not block the port.
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int bound;
    if (family == AF_INET) {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // INADDR_LOOPBACK is in host byte order, hence `htonl`. A socket bound to it takes
        // connections from this machine only.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        (void)::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // The `||` stops at the first call that fails, so `errno` belongs to that call. It is copied
    // into the result before `fd` is destroyed, since closing could overwrite it.
    if (bound != 0 || ::listen(fd.get(), SOMAXCONN) != 0)
        return std::unexpected(ListenFailure { errno });
    return fd;
}

std::expected<SignInListener, std::string> listen_on_port(uint16_t port)
{
    auto failed = [port](int error) {
        return std::unexpected(fmt::format(
            "Zelvo cannot listen for the sign-in reply on port {} ({})", port, failure_kind(error)));
    };
    auto v4 = listen_on(AF_INET, port);
    if (!v4)
        return failed(v4.error().error);
    SignInListener listener;
    listener.sockets.push_back(std::move(*v4));
    auto v6 = listen_on(AF_INET6, port);
    if (v6) {
        listener.sockets.push_back(std::move(*v6));
    } else if (v6.error().error != EADDRNOTAVAIL && v6.error().error != EAFNOSUPPORT) {
        // IPv6 exists but the port cannot be had there, so the whole port is given up, IPv4 socket
        // included. The redirect names localhost, which a browser may resolve to ::1, and it would
        // then reach whichever program holds the port on that address.
        return failed(v6.error().error);
    }
    listener.port = port;
    return listener;
}

// The answer to one request, and what it gives the wait.
struct Verdict {
    std::string reply;
    std::optional<SignInResult> result;
};

// No result means a foreign request: it gets a 400 and the wait goes on. A result is itself an
// `expected`, holding either the code or the text of a refusal; both get a 200 and end the wait,
// and only the page text differs.
Verdict answer_request(std::string_view received, std::string const& path, std::string const& state)
{
    auto result = judge_sign_in_request(received, path, state);
    if (!result)
        return { plain_reply("400 Bad Request", not_a_reply), std::nullopt };
    if (*result)
        return { plain_reply("200 OK", "Zelvo is signed in. You can close this tab."), std::move(result) };
    return { plain_reply("200 OK", "Zelvo sign-in did not complete. You can close this tab."),
        std::move(result) };
}

// One accepted connection: it sends one request, gets one answer, and is read for a
// short while after it, so that the answer is not lost to a reset when unread bytes
// remain at the close.
struct Connection {
    enum class Step { receiving, answering, draining };

    UniqueFd fd;
    uint64_t wait { 0 }; // the wait it was accepted for
    Step step { Step::receiving };
    SteadyClock::time_point deadline; // of the step
    SteadyClock::time_point quiet_until; // draining: ends without a byte by then
    std::string reply;
    // Bytes of `reply` the kernel has taken; after a partial send the next pass goes on from here.
    std::size_t sent { 0 };
    std::size_t drained { 0 };
    // Stays here through the answer and the drain. `pass` hands it to the wait only once the
    // connection is finished.
    std::optional<SignInResult> result;

    short events() const { return step == Step::answering ? POLLOUT : POLLIN; }
    SteadyClock::time_point wakes_at() const
    {
        // Until the drain starts, `quiet_until` is still the clock's epoch; taking the minimum
        // earlier would make every connection due at once.
        return step == Step::draining ? std::min(deadline, quiet_until) : deadline;
    }
};

// Closes the sending side, so the browser sees the end of the answer while its own bytes are still
// read. Both limits start here: a drain begun at time t is due to end at t + 200 ms if nothing
// comes, and at t + 1000 ms even if bytes keep coming.
void start_draining(Connection& connection, SteadyClock::time_point now)
{
    (void)::shutdown(connection.fd.get(), SHUT_WR);
    connection.step = Connection::Step::draining;
    connection.deadline = now + drain_limit;
    connection.quiet_until = now + drain_quiet;
}

void start_answering(Connection& connection, std::string reply, SteadyClock::time_point now)
{
    connection.reply = std::move(reply);
    connection.step = Connection::Step::answering;
    connection.deadline = now + receive_limit;
}

// Moves the connection on as far as it can go without waiting; false once it is done.
bool serve(
    Connection& connection, std::string const& path, std::string const& state, SteadyClock::time_point now)
{
    // The steps follow each other without a return, so a single call can receive, answer and begin
    // the drain when the socket never has to wait.
    int const fd = connection.fd.get();
    if (connection.step == Connection::Step::receiving) {
        char buffer[request_limit];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return now < connection.deadline; // silent past the limit: closed unanswered
        // Only errors end here. A peer that closes without sending gives 0, is judged as an empty
        // request and gets the 400.
        if (got < 0)
            return false;
        // Only what this one receive returned is judged.
        Verdict verdict
            = answer_request(std::string_view(buffer, static_cast<std::size_t>(got)), path, state);
        connection.result = std::move(verdict.result);
        start_answering(connection, std::move(verdict.reply), now);
    }
    if (connection.step == Connection::Step::answering) {
        while (connection.sent < connection.reply.size()) {
            ssize_t put = ::send(fd, connection.reply.data() + connection.sent,
                connection.reply.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && errno == EINTR)
                continue;
            // Once the deadline has passed, a full send buffer reaches the break below instead:
            // the rest of the answer is given up and the drain starts. The result in `connection`
            // still counts.
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && now < connection.deadline)
                return true;
            if (put <= 0)
                break; // a failed answer changes nothing
            connection.sent += static_cast<std::size_t>(put);
        }
        start_draining(connection, now);
    }
    char sink[16384];
    for (;;) {
        // `now` stays the same for the whole call, so inside this loop only the byte cap can stop
        // a peer that sends without a pause. The two time limits take effect on a later pass.
        if (now >= connection.deadline || now >= connection.quiet_until || connection.drained >= drain_bytes)
            return false;
        ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // 0 means that the peer has closed its side, so nothing unread is left that could cause a
        // reset.
        if (got <= 0)
            return false;
        connection.drained += static_cast<std::size_t>(got);
        connection.quiet_until = now + drain_quiet;
    }
}

// Adds 1 to the eventfd's counter, which makes poll report it as readable. A failed write can be
// ignored: the non-blocking eventfd refuses one only when its counter is full, and then it is
// readable already.
void wake(int fd)
{
    uint64_t const one = 1;
    [[maybe_unused]] auto ignored = ::write(fd, &one, sizeof one);
}

} // namespace

struct SignInServer {
    std::vector<int> sockets; // the listener's, which outlive this
    std::string path;
    std::string state;
    UniqueFd wake_fd;

    SmallMutex mutex; // guards the fields below
    std::condition_variable_any changed;
    bool accepting { false }; // while a wait runs
    uint64_t wait { 0 }; // the number of the latest wait
    std::deque<SignInResult> results; // for the running wait
    bool stopping { false };

    std::jthread thread; // last: it goes first

    SignInServer(
        std::vector<int> listening, std::string expected_path, std::string expected_state, UniqueFd wake_with)
        : sockets(std::move(listening))
        , path(std::move(expected_path))
        , state(std::move(expected_state))
        , wake_fd(std::move(wake_with))
    {
        // Started in the body, when all the other members exist, because `run` uses them at once.
        // If no thread can be started this throws `std::system_error`, which `bind_loopback`
        // catches.
        thread = std::jthread([this] { run(); });
    }

    ~SignInServer()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            accepting = false;
        }
        // The loop may be asleep in poll without a timeout and would not see the flag by itself.
        // The join then lasts until the connections in hand are finished, as `pass` ends the loop
        // only when none is left.
        wake(wake_fd.get());
        thread.join();
    }

    // The thread holds `this`, so the object must stay at its address. Deleting the copy
    // operations also leaves it without implicit moves.
    SignInServer(SignInServer const&) = delete;
    SignInServer& operator=(SignInServer const&) = delete;

    // The mutex is needed although no field changes. Without it the call could fall between the
    // wait's check of the cancel flag and its sleep on `changed`, and a cancel would go unnoticed
    // until the deadline.
    void notify()
    {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }

    void run()
    {
        std::vector<Connection> connections;
        SteadyClock::time_point accept_paused_until {};
        for (;;) {
            try {
                if (!pass(connections, accept_paused_until))
                    return;
            } catch (std::exception const&) {
                // Out of memory at worst: the connections in hand close unanswered.
                connections.clear();
            }
        }
    }

    // One round of the loop: wait for something to do, do it. False once stopped with
    // no connection left.
    bool pass(std::vector<Connection>& connections, SteadyClock::time_point& accept_paused_until)
    {
        bool accept_now = false;
        bool paused = false;
        {
            std::lock_guard lock(mutex);
            if (stopping && connections.empty())
                return false;
            // During a pause the listening sockets are left out of the poll. With connections
            // still queued they would be readable, and poll would return at once again and again.
            paused = accepting && SteadyClock::now() < accept_paused_until;
            accept_now = accepting && !paused;
        }
        std::vector<pollfd> watched;
        watched.reserve(1 + sockets.size() + connections.size());
        watched.push_back({ wake_fd.get(), POLLIN, 0 });
        if (accept_now)
            for (int socket : sockets)
                watched.push_back({ socket, POLLIN, 0 });
        // From this index on, `watched[first_connection + i]` belongs to `connections[i]`. With
        // the wake descriptor and two listening sockets it is 3 while accepting, and 1 otherwise.
        std::size_t const first_connection = watched.size();
        std::optional<SteadyClock::time_point> next;
        if (paused)
            next = accept_paused_until;
        for (Connection const& connection : connections) {
            watched.push_back({ connection.fd.get(), connection.events(), 0 });
            next = std::min(next.value_or(connection.wakes_at()), connection.wakes_at());
        }
        int timeout = -1;
        if (next) {
            // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the time has
            // come. A time already past gives a negative count, which is held at 0. With no time
            // to wait for, the timeout stays -1 and poll sleeps until an event.
            auto const left = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyClock::now());
            timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR)
            return true;
        if (watched[0].revents != 0) {
            // Reading puts the counter back to 0; left unread, the eventfd would make every later
            // poll return at once.
            uint64_t count;
            [[maybe_unused]] auto ignored = ::read(wake_fd.get(), &count, sizeof count);
        }

        auto const now = SteadyClock::now();
        std::vector<Connection> finished;
        // After an erase `i` stays, because the next connection has moved into that place. The
        // entry in `watched` goes too, so that both vectors keep matching by index.
        for (std::size_t i = 0; i < connections.size();) {
            Connection& connection = connections[i];
            bool const due = watched[first_connection + i].revents != 0 || now >= connection.wakes_at();
            if (due && !serve(connection, path, state, now)) {
                finished.push_back(std::move(connection));
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
                watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(first_connection + i));
                continue;
            }
            ++i;
        }
        std::lock_guard lock(mutex);
        for (Connection& connection : finished) {
            connection.fd.reset(); // closed before the wait hears of it
            // A connection accepted in wait 1 that finishes during wait 2 has had its answer, but
            // its result is dropped here because the numbers differ.
            if (connection.result && accepting && connection.wait == wait) {
                results.push_back(std::move(*connection.result));
                changed.notify_all();
            }
        }
        // Under the lock, so that no connection is accepted once a wait has returned.
        if (accept_now && accepting)
            accept_pending(connections, accept_paused_until, now);
        return true;
    }

    // Runs with the mutex held, which is why it can read `wait`. It is called without looking at
    // what poll said about the listening sockets: they are non-blocking, so an empty queue just
    // gives EAGAIN.
    void accept_pending(std::vector<Connection>& connections, SteadyClock::time_point& accept_paused_until,
        SteadyClock::time_point now)
    {
        accept_paused_until = {};
        for (int socket : sockets) {
            for (int i = 0; i < accepts_per_pass; ++i) {
                UniqueFd fd(::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!fd) {
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                        accept_paused_until = now + accept_pause;
                    // An empty queue or a lack of descriptors ends the work on this socket. The
                    // three errors named here concern a single connection or call, so the next one
                    // is tried, and it counts towards the same 64.
                    if (errno != ECONNABORTED && errno != EINTR && errno != EPROTO)
                        break;
                    continue;
                }
                Connection connection;
                connection.fd = std::move(fd);
                // Ties the connection to the running wait, for the comparison in `pass`.
                connection.wait = wait;
                connection.deadline = now + receive_limit;
                connections.push_back(std::move(connection));
            }
        }
    }
};

std::expected<SignInListener, std::string> bind_loopback(
    PortPair ports, std::string_view path, std::string_view state)
{
    auto listener = listen_on_port(ports[0]);
    if (!listener)
        listener = listen_on_port(ports[1]);
    if (!listener)
        return std::unexpected(listener.error());
    listener->path = std::string(path);
    listener->state = std::string(state);
    listener->cancel = std::make_shared<SignInCancel>();
    // The server is part of listening: without it no reply could be taken.
    int error = 0;
    UniqueFd wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd) {
        error = errno;
    } else {
        // The server gets bare descriptor numbers while `listener->sockets` keeps the ownership,
        // so the server must be stopped before those sockets close.
        std::vector<int> sockets;
        for (auto const& socket : listener->sockets)
            sockets.push_back(socket.get());
        try {
            listener->server = std::make_unique<SignInServer>(
                std::move(sockets), listener->path, listener->state, std::move(wake_fd));
        } catch (std::system_error const& failure) {
            // The code is an errno value, such as EAGAIN when the system allows no more threads,
            // so `failure_kind` can put it into words.
            error = failure.code().value();
        }
    }
    if (error != 0)
        return std::unexpected(fmt::format("Zelvo cannot listen for the sign-in reply on port {} ({})",
            listener->port, failure_kind(error)));
    return listener;
}

std::string redirect_uri(SignInListener const& listener)
{
    return fmt::format("http://localhost:{}{}", listener.port, listener.path);
}

std::optional<CallbackUrl> parse_callback_target(std::string_view target)
{
    // http and https URLs parse alike but for their default port, which a
    // request's path and query never show: the https parser reads this one.
    auto url = parse_https_url("https://localhost" + std::string(target));
    if (!url)
        return std::nullopt;
    // For the target "/slack/callback?code=a&state=s#x", cutting the scheme, the host and then the
    // fragment leaves "/slack/callback?code=a&state=s". That splits into the path
    // "/slack/callback" and the query "code=a&state=s". Where a mark is missing, `find` gives
    // npos, and the `min` keeps the first cut within the text.
    std::string_view rest = std::string_view(*url).substr(std::string_view("https://").size());
    rest = rest.substr(std::min(rest.find('/'), rest.size()));
    rest = rest.substr(0, rest.find('#'));
    CallbackUrl out;
    auto question = rest.find('?');
    out.path = std::string(rest.substr(0, question));
    if (question != std::string_view::npos)
        out.query = std::string(rest.substr(question + 1));
    return out;
}

// Splits at each "&" and then at the first "=" of a piece: in "a=1&&code=x=y" the empty piece is
// skipped and `code` gives "x=y". A name without "=" has an empty value, which differs from no
// value at all. Names are decoded before they are compared, so an escaped spelling of the key
// matches too.
std::optional<std::string> query_value(CallbackUrl const& url, std::string_view key)
{
    if (!url.query)
        return std::nullopt;
    std::string_view query = *url.query;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        std::string_view name = piece.substr(0, equals);
        std::string_view value
            = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        if (form_decoded(name) == key)
            return form_decoded(value);
    }
    return std::nullopt;
}

std::optional<SignInResult> judge_sign_in_request(
    std::string_view received, std::string_view path, std::string_view state)
{
    // The test for a cut line below uses the size of `received`, not of `text`, because only the
    // raw byte count tells whether the buffer was full.
    std::string const text = valid_utf8(received);
    auto line_end = text.find('\n');
    // A line cut at the read limit could carry a cut code.
    if (line_end == std::string::npos && received.size() >= request_limit)
        return std::nullopt;
    // In a shorter request without a line feed, `line_end` is npos and all that came is taken as
    // the request line.
    std::string_view line = std::string_view(text).substr(0, line_end);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    auto first_space = line.find(' ');
    std::string_view method = line.substr(0, first_space);
    std::string_view target;
    if (first_space != std::string_view::npos) {
        target = line.substr(first_space + 1);
        target = target.substr(0, target.find(' '));
    }
    if (method != "GET")
        return std::nullopt;
    auto url = parse_callback_target(target);
    // A missing `state` gives no value, which equals no text, so it is refused like a wrong one.
    // Refusing leaves the wait running: a browser's own request for /favicon.ico must not end the
    // sign-in.
    if (!url || url->path != path || query_value(*url, "state") != state)
        return std::nullopt;
    // `code` is looked up first, so it wins over an `error` in the same query.
    if (auto code = query_value(*url, "code"))
        return SignInResult(std::move(*code));
    auto error = query_value(*url, "error");
    // Shown to the user and maybe logged: one clean line.
    return SignInResult(std::unexpected(error ? fmt::format("Sign-in refused ({})", clean_line(*error, 60))
                                              : std::string("Sign-in refused")));
}

// Content-Length counts bytes, as `size` does: 26 for "Not a Zelvo sign-in reply." The
// `Connection: close` header fits `serve`, which judges one request per connection.
std::string plain_reply(std::string_view status, std::string_view body)
{
    return fmt::format("HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: "
                       "no-store\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
        status, body.size(), body);
}

void SignInCancel::store(bool cancelled)
{
    // Set before the wake, so that the woken wait finds the new value. `m_wake` runs under
    // `m_mutex`, so once `on_store(nullptr)` has returned, no call of the old function is still
    // running and the server it points to may go.
    m_cancelled.store(cancelled);
    std::lock_guard lock(m_mutex);
    if (m_wake)
        m_wake();
}

void SignInCancel::on_store(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}

// These members are defined here and not in the header because destroying the `unique_ptr` needs
// the full type of `SignInServer`.
SignInListener::SignInListener() = default;
SignInListener::SignInListener(SignInListener&& other) noexcept = default;

SignInListener& SignInListener::operator=(SignInListener&& other) noexcept
{
    if (this != &other) {
        // The old server's thread polls the old sockets by number, so it has to be joined before
        // the next line closes them.
        server.reset();
        // Moving the vector keeps the descriptor numbers, so the other listener's running server
        // can go on using them.
        sockets = std::move(other.sockets);
        path = std::move(other.path);
        state = std::move(other.state);
        cancel = std::move(other.cancel);
        port = other.port;
        server = std::move(other.server);
    }
    return *this;
}

SignInListener::~SignInListener()
{
    server.reset();
}

// Only one wait may run on a listener at a time, as a second one would clear the first one's
// results and change `wait` under it.
SignInResult wait_for_sign_in_reply(SignInListener& listener, std::chrono::milliseconds limit)
{
    auto const deadline = SteadyClock::now() + limit;
    SignInServer* server = listener.server.get();
    if (!server)
        return std::unexpected(std::string("Sign-in timed out")); // never bound: nothing can come
    CancelFlag const cancel = listener.cancel;
    // Set before the flag is first checked: a cancel that came earlier is found by `load`, and one
    // that comes later wakes the wait. It is also done before the server's mutex is taken, to keep
    // the lock order.
    if (cancel)
        cancel->on_store([server] { server->notify(); });

    std::unique_lock lock(server->mutex);
    ++server->wait;
    server->results.clear();
    server->accepting = true;
    // The loop may be asleep without watching the listening sockets; this makes it start a new
    // pass that includes them.
    wake(server->wake_fd.get());
    SignInResult result;
    for (;;) {
        // The order of the checks decides when several things hold at once: the time limit comes
        // before a cancel, and a cancel before a reply that is already there.
        if (SteadyClock::now() >= deadline) {
            result = std::unexpected(std::string("Sign-in timed out"));
            break;
        }
        // The flag is not cleared here, so another wait on this listener also ends at once unless
        // `store(false)` comes first.
        if (cancel && cancel->load()) {
            result = std::unexpected(std::string("Sign-in cancelled"));
            break;
        }
        if (!server->results.empty()) {
            result = std::move(server->results.front());
            break;
        }
        // Gives up the mutex while it sleeps, so that `pass` can add a result. It can also return
        // without cause, which is why the loop checks everything again.
        server->changed.wait_until(lock, deadline);
    }
    // A result that comes later is dropped; the connections in hand are still answered.
    server->accepting = false;
    server->results.clear();
    // Must come before `on_store`: `SignInCancel::store` takes the flag's mutex and then, through
    // `notify`, this one. Taking them here in the opposite order could deadlock.
    lock.unlock();
    wake(server->wake_fd.get());
    if (cancel)
        cancel->on_store(nullptr);
    return result;
}

SignInResult sign_in_through_browser(SignInListener& listener, std::string const& authorize_url,
    OpenInBrowser const& open, std::chrono::milliseconds limit)
{
    // The sockets already listen, so a redirect that arrives before the wait begins stays in the
    // kernel's queue and is accepted afterwards.
    if (open)
        open(authorize_url);
    return wait_for_sign_in_reply(listener, limit);
}

void hold_sign_in(SignInSlot& slot, CancelFlag flag)
{
    std::lock_guard lock(slot.mutex);
    slot.cancel = std::move(flag);
}

void release_sign_in(SignInSlot& slot)
{
    std::lock_guard lock(slot.mutex);
    slot.cancel.reset();
}

void cancel_waiting_sign_in(SignInSlot& slot)
{
    // The slot's mutex stays held during `store`, so the order of locks is slot, flag, server.
    std::lock_guard lock(slot.mutex);
    if (slot.cancel)
        slot.cancel->store(true);
}

} // namespace zelvo
