#include "hub/loopback_sign_in.hpp"

#include "text/clean.hpp"
#include "text/https_url.hpp"
#include "text/utf8.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fmt/core.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace zelvo {

namespace {

constexpr std::size_t request_limit = 8192;
constexpr std::chrono::milliseconds receive_limit { 5000 };
constexpr std::chrono::milliseconds poll_pass { 50 };
// A flood of connections must not hold up the real reply behind it.
constexpr int accepts_per_pass = 64;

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
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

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
        return failed(v6.error().error);
    }
    listener.port = port;
    return listener;
}

// Results of the connection threads; the wait holds the one receiver.
struct ResultChannel {
    std::mutex mutex;
    std::deque<SignInResult> results;
    bool receiving { true };

    void send(SignInResult result)
    {
        std::lock_guard lock(mutex);
        if (receiving)
            results.push_back(std::move(result));
    }
    std::optional<SignInResult> try_take()
    {
        std::lock_guard lock(mutex);
        if (results.empty())
            return std::nullopt;
        SignInResult first = std::move(results.front());
        results.pop_front();
        return first;
    }
    void close()
    {
        std::lock_guard lock(mutex);
        receiving = false;
        results.clear();
    }
};

void set_receive_limit(int fd, std::chrono::milliseconds limit)
{
    timeval wait {};
    wait.tv_sec = static_cast<time_t>(limit.count() / 1000);
    wait.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

// Reads and drops what the peer still sends, for a short while, so that the
// answer is not lost to a reset when unread bytes remain at the close.
void drain(int fd)
{
    (void)::shutdown(fd, SHUT_WR);
    set_receive_limit(fd, std::chrono::milliseconds(200));
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    char sink[16384];
    std::size_t total = 0;
    while (std::chrono::steady_clock::now() < until && total < (std::size_t(4) << 20)) {
        ssize_t got = ::recv(fd, sink, sizeof sink, 0);
        if (got <= 0 && !(got < 0 && errno == EINTR))
            return;
        total += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

std::string utf8_replaced(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for_each_code_point(bytes, [&out](char32_t c) {
        append_utf8(out, c);
        return true;
    });
    return out;
}

// Decodes application/x-www-form-urlencoded text, then reads it as UTF-8 with replacement.
std::string form_decoded(std::string_view text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            bytes.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return utf8_replaced(bytes);
}

} // namespace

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
    listener->cancel = std::make_shared<std::atomic<bool>>(false);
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
    std::string const text = utf8_replaced(received);
    auto line_end = text.find('\n');
    // A line cut at the read limit could carry a cut code.
    if (line_end == std::string::npos && received.size() >= request_limit)
        return std::nullopt;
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
    if (!url || url->path != path || query_value(*url, "state") != state)
        return std::nullopt;
    if (auto code = query_value(*url, "code"))
        return SignInResult(std::move(*code));
    auto error = query_value(*url, "error");
    // Shown to the user and maybe logged: one clean line.
    return SignInResult(std::unexpected(error ? fmt::format("Sign-in refused ({})", clean_line(*error, 60))
                                              : std::string("Sign-in refused")));
}

void write_plain_reply(int connection, std::string_view status, std::string_view body)
{
    std::string reply
        = fmt::format("HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: "
                      "no-store\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
            status, body.size(), body);
    std::string_view rest = reply;
    while (!rest.empty()) {
        ssize_t put = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(put));
    }
}

void oauth_callback_conn(UniqueFd connection, std::string const& path, std::string const& state,
    std::function<void(SignInResult)> const& send)
{
    set_receive_limit(connection.get(), receive_limit);
    char buffer[request_limit];
    ssize_t got;
    do
        got = ::recv(connection.get(), buffer, sizeof buffer, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return;
    auto verdict
        = judge_sign_in_request(std::string_view(buffer, static_cast<std::size_t>(got)), path, state);
    if (!verdict)
        write_plain_reply(connection.get(), "400 Bad Request", not_a_reply);
    else if (*verdict)
        write_plain_reply(connection.get(), "200 OK", "Zelvo is signed in. You can close this tab.");
    else
        write_plain_reply(
            connection.get(), "200 OK", "Zelvo sign-in did not complete. You can close this tab.");
    drain(connection.get());
    connection.reset();
    if (verdict)
        send(std::move(*verdict));
}

SignInResult wait_for_sign_in_reply(SignInListener& listener, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    auto channel = std::make_shared<ResultChannel>();
    struct Closing {
        ResultChannel& channel;
        ~Closing() { channel.close(); }
    } closing { *channel };

    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(std::string("Sign-in timed out"));
        if (listener.cancel && listener.cancel->load())
            return std::unexpected(std::string("Sign-in cancelled"));
        for (auto const& socket : listener.sockets) {
            for (int i = 0; i < accepts_per_pass; ++i) {
                UniqueFd connection(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!connection)
                    break;
                try {
                    std::thread(
                        [channel](UniqueFd connection, std::string path, std::string state) {
                            try {
                                oauth_callback_conn(std::move(connection), path, state,
                                    [&channel](SignInResult result) { channel->send(std::move(result)); });
                            } catch (...) {
                                // Out of memory at worst: this one connection goes unanswered.
                            }
                        },
                        std::move(connection), listener.path, listener.state)
                        .detach();
                } catch (std::system_error const&) {
                    // No thread to serve it: the connection closes unanswered.
                }
            }
        }
        if (auto result = channel->try_take())
            return std::move(*result);
        std::this_thread::sleep_for(poll_pass);
    }
}

SignInResult sign_in_through_browser(SignInListener& listener, std::string const& authorize_url,
    OpenInBrowser const& open, std::chrono::milliseconds limit)
{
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
    std::lock_guard lock(slot.mutex);
    if (slot.cancel)
        slot.cancel->store(true);
}

} // namespace zelvo
