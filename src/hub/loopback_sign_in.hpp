#pragma once

// The browser's half of a sign-in: a small HTTP listener on the loopback
// interface that waits for the one redirect carrying this attempt's state,
// and answers every other request with a refusal.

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

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct SignInListener {
    std::vector<UniqueFd> sockets; // non-blocking: 127.0.0.1 first, then [::1] when there is IPv6
    std::string path;
    std::string state;
    CancelFlag cancel;
    uint16_t port { 0 };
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
// caller's. Each connection is served on a thread of its own.
[[nodiscard]] SignInResult wait_for_sign_in_reply(
    SignInListener& listener, std::chrono::milliseconds limit = sign_in_wait);

// Opens the authorisation page in the browser and waits for the reply.
using OpenInBrowser = std::function<void(std::string const& url)>;
[[nodiscard]] SignInResult sign_in_through_browser(SignInListener& listener, std::string const& authorize_url,
    OpenInBrowser const& open, std::chrono::milliseconds limit = sign_in_wait);

// Where a source keeps the cancel flag of its running attempt, so that its
// cancel_sign_in reaches the wait from another thread.
struct SignInSlot {
    std::mutex mutex;
    CancelFlag cancel;
};
void hold_sign_in(SignInSlot& slot, CancelFlag flag);
void release_sign_in(SignInSlot& slot);
// Ends the waiting attempt, if any, within one polling pass.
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

// Serves one accepted connection: reads one request, answers it, closes, and
// sends its result, if any, through `send`.
void oauth_callback_conn(UniqueFd connection, std::string const& path, std::string const& state,
    std::function<void(SignInResult)> const& send);

// One plain-text HTTP/1.1 response; a failed write is ignored.
void write_plain_reply(int connection, std::string_view status, std::string_view body);

} // namespace zelvo
