#pragma once

// One call of a page into the back end: which window and page made it, the
// command and its JSON arguments, and the reply.

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvo::shell {

class AppCore;

using PageAnswer = std::expected<nlohmann::json, std::string>;

// Delivers one answer to the page: a JSON value, or an error text with which
// the page's call fails. It may be sent from any thread; the implementation's
// responder always runs on the UI thread. A reply dropped without an answer
// fails the call, so a page never waits forever.
class PageReply {
public:
    using Responder = std::function<void(PageAnswer)>;

    PageReply() = default;
    PageReply(AppCore* core, Responder responder);
    PageReply(PageReply&&) noexcept = default;
    PageReply& operator=(PageReply&&) noexcept;
    PageReply(PageReply const&) = delete;
    PageReply& operator=(PageReply const&) = delete;
    ~PageReply();

    // Only the first answer counts.
    void send(PageAnswer answer);

private:
    struct Target {
        AppCore* core;
        Responder responder;
    };
    std::unique_ptr<Target> m_target;
};

inline constexpr char const* no_answer_text = "The command ended without an answer";
inline constexpr std::string_view unreadable_call_text = "The call could not be read";

struct PageCall {
    std::string window; // label of the calling window
    std::string url; // the page that called
    std::string command;
    nlohmann::json args; // an object
    PageReply reply;
};

// A page's message as its bridge sends it, {"command": text, "args": object,
// optional}: the command and its arguments, or why the call was refused.
struct PageMessage {
    std::string command;
    nlohmann::json args;
};
[[nodiscard]] std::expected<PageMessage, std::string> read_page_message(std::string_view message);

} // namespace zelvo::shell
