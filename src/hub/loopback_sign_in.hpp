#pragma once

// The browser's half of a sign-in: a small HTTP listener on the loopback
// interface that waits for the one redirect carrying this attempt's state,
// and answers every other request with a refusal.

#include "os/lock_rules.hpp"
#include "os/unique_fd.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

using PortPair = std::array<uint16_t, 2>; // the first is always tried first

inline constexpr PortPair slack_sign_in_ports { 42682, 53682 };
inline constexpr char const* slack_sign_in_path = "/slack/callback";
inline constexpr PortPair atlassian_sign_in_ports { 42683, 53683 };
inline constexpr char const* atlassian_sign_in_path = "/atlassian/callback";

inline constexpr std::chrono::milliseconds sign_in_wait { std::chrono::seconds(300) };

// Set from another thread to end a waiting sign-in; the wait notices at once.
class SignInCancel {
public:
    void store(bool cancelled);
    bool load() const { return m_cancelled.load(); }
    // What a running wait is woken with after every store; empty between waits.
    void on_store(std::function<void()> wake);

private:
    std::atomic<bool> m_cancelled { false };
    SmallMutex m_mutex; // guards m_wake; taken before the wait's own lock
    std::function<void()> m_wake;
};
using CancelFlag = std::shared_ptr<SignInCancel>;

struct SignInServer;

struct SignInListener {
    SignInListener();
    SignInListener(SignInListener&& other) noexcept;
    // Stops this listener's server before it takes the other's sockets.
    SignInListener& operator=(SignInListener&& other) noexcept;
    // Stops the server (see below), then closes the sockets.
    ~SignInListener();

    std::vector<UniqueFd> sockets; // non-blocking: 127.0.0.1 first, then [::1] when there is IPv6
    std::string path;
    std::string state;
    CancelFlag cancel;
    uint16_t port { 0 };
    // One thread that serves every connection from a single poll loop. It accepts only while a
    // wait runs; stopping it lets the connections already accepted get their answer (each
    // within its own limits, 5 s to send a request and 1 s to close), then joins it.
    std::unique_ptr<SignInServer> server;
};

// The code of the reply, or the text for the user.
using SignInResult = std::expected<std::string, std::string>;

// Listens on the first port of the pair that can be used, on both loopback
// addresses. The error names the second port when neither can.
[[nodiscard]] std::expected<SignInListener, std::string> bind_loopback(
    PortPair ports, std::string_view path, std::string_view state);

// "http://localhost:<port><path>"
std::string redirect_uri(SignInListener const& listener);

// Blocks until a reply, the cancel flag or the limit; the listener stays the
// caller's. The listener's server answers the connections meanwhile.
[[nodiscard]] SignInResult wait_for_sign_in_reply(
    SignInListener& listener, std::chrono::milliseconds limit = sign_in_wait);

// Opens the authorisation page in the browser and waits for the reply.
using OpenInBrowser = std::function<void(std::string const& url)>;
[[nodiscard]] SignInResult sign_in_through_browser(SignInListener& listener, std::string const& authorize_url,
    OpenInBrowser const& open, std::chrono::milliseconds limit = sign_in_wait);

// Where a source keeps the cancel flag of its running attempt, so that its
// cancel_sign_in reaches the wait from another thread.
struct SignInSlot {
    SmallMutex mutex;
    CancelFlag cancel;
};
void hold_sign_in(SignInSlot& slot, CancelFlag flag);
void release_sign_in(SignInSlot& slot);
// Ends the waiting attempt, if any.
void cancel_waiting_sign_in(SignInSlot& slot);

// The verdict on one received request: the result it carries, or none when
// it is not a reply to this attempt.
std::optional<SignInResult> judge_sign_in_request(
    std::string_view received, std::string_view path, std::string_view state);

// A request target read as the browser's URL: its path and its query.
struct CallbackUrl {
    std::string path;
    std::optional<std::string> query;
};
std::optional<CallbackUrl> parse_callback_target(std::string_view target);

// The decoded value of the first query pair named `key`.
std::optional<std::string> query_value(CallbackUrl const& url, std::string_view key);

// One plain-text HTTP/1.1 response.
std::string plain_reply(std::string_view status, std::string_view body);

} // namespace zelvo
