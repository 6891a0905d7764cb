#pragma once

// Our own Slack for the tests: the Web API methods the Slack source calls and
// the OAuth v2 user-token flow, with Slack's conventions (form-encoded
// requests, {"ok": false, "error": word} with status 200, 429 with
// Retry-After, cursors, expiring tokens and rotation). It checks every
// request it gets and records what was wrong with it; tests tell it to
// misbehave. Reached in-process through `transport()`, or served over HTTPS
// with `serve()`.

#include "hub/http_transport.hpp"
#include "support/https_server.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::testing {

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct SlackCall {
    std::string method; // "todos.list", "oauth.v2.access", ...
    std::string token; // the Bearer token, empty without one
    FormFields fields;

    // The first value of a field; empty when absent.
    std::string field(std::string const& name) const;
    bool operator==(SlackCall const&) const = default;
};

// What the fake does with the next call of a method, instead of answering it.
struct SlackMisdeed {
    std::optional<std::string> error; // {"ok":false,"error":...}
    std::optional<int> retry_after; // 429 with this Retry-After
    std::optional<std::string> body; // this body with 200, as it is
    std::chrono::milliseconds stall { 0 }; // served only: wait before answering
};

SlackMisdeed slack_refusal(std::string word);
SlackMisdeed slack_rate_limit(int retry_after);
SlackMisdeed slack_raw_answer(std::string body);
SlackMisdeed slack_stall(std::chrono::milliseconds stall);

class FakeSlack {
public:
    static constexpr char const* client_id = "1111.2222";
    static constexpr char const* user_id = "U0USER";

    FakeSlack();

    // Each to-do: {"id", "title", "permalink"}; listed in the order added.
    void add_todo(std::string const& status, nlohmann::json todo);
    // The status a to-do has now; empty when there is none.
    std::string todo_status(std::string const& id) const;
    void set_todo_status(std::string const& id, std::string const& status);

    // The next `times` calls of the method misbehave.
    void misbehave(std::string const& method, SlackMisdeed deed, int times = 1);
    // Scripted answers for the reply scan's methods: the call's fields to the
    // answer's members besides "ok".
    void answer(std::string const& method, std::function<nlohmann::json(SlackCall const&)> answer);

    // Tokens the fake hands out expire after this many seconds; none: tokens
    // of an app without rotation (no "expires_in", no "refresh_token").
    void set_token_lifetime(std::optional<int> seconds);
    // A token made here, live until revoked or expired.
    std::string issue_token(std::string const& scope = "todos:read,todos:write");
    void expire_token(std::string const& token);
    void revoke_token(std::string const& token);
    bool token_live(std::string const& token) const;
    // The refresh token that goes with the newest access token.
    std::string refresh_token() const;

    // The browser's visit to the authorisation page: the redirect it answers
    // ("<redirect_uri>?code=...&state=..."), or the problem with the URL.
    std::expected<std::string, std::string> authorize(std::string const& url);

    std::vector<SlackCall> calls() const;
    int count(std::string const& method) const;
    void forget_calls();
    // What was wrong with the requests so far; empty when all were right.
    std::vector<std::string> problems() const;

    // The answer to one request.
    HttpResponse handle(HttpRequest const& request);
    HttpSend transport();
    // The served form: `handle` with stalls, for an HttpsTestServer.
    ServedReply serve(ServedRequest const& request);

private:
    struct Token {
        std::string scope;
        bool expired { false };
        bool revoked { false };
    };
    struct Grant {
        std::string challenge;
        std::string redirect;
        std::string scope;
    };

    std::pair<int, nlohmann::json> respond(SlackCall const& call, std::string const& content_type,
        std::optional<int>& retry_after, std::optional<std::string>& raw);
    nlohmann::json token_answer(std::string const& scope);
    nlohmann::json todos_page(SlackCall const& call);

    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, nlohmann::json>> m_todos; // (status, to-do)
    std::map<std::string, std::vector<SlackMisdeed>> m_misdeeds;
    std::map<std::string, std::function<nlohmann::json(SlackCall const&)>> m_answers;
    std::optional<int> m_lifetime { 43200 };
    std::map<std::string, Token> m_tokens;
    std::map<std::string, std::string> m_refresh_tokens; // refresh token to scope, live ones
    std::string m_newest_refresh;
    std::map<std::string, Grant> m_codes;
    std::vector<SlackCall> m_calls;
    std::vector<std::string> m_problems;
    int m_issued { 0 };
};

// An HTTP/1.1 GET on the loopback, for the test playing the browser: the
// status line's code, or 0 when nothing answered.
int loopback_get(std::string const& url);

} // namespace zelvo::testing
