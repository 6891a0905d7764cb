#include "support/fake_slack.hpp"

#include "hub/pkce.hpp"
#include "os/unique_fd.hpp"
#include "text/form_encoding.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zelvo::testing {

namespace {

using nlohmann::json;

constexpr std::string_view api_prefix = "https://slack.com/api/";
constexpr std::string_view authorize_prefix = "https://slack.com/oauth/v2/authorize?";

std::vector<std::string> names_of(FormFields const& fields)
{
    std::vector<std::string> names;
    for (auto const& field : fields)
        names.push_back(field.first);
    return names;
}

// Compares names with exact case, which is why `handle` asks for each header in two spellings. An
// absent header and an empty one look the same.
std::string header_of(HttpRequest const& request, std::string const& name)
{
    for (auto const& [key, value] : request.headers)
        if (key == name)
            return value;
    return {};
}

// The token exchange is where a client gets its token, so a token sent there is recorded as a
// problem instead of being checked.
bool needs_token(std::string const& method)
{
    return method != "oauth.v2.access";
}

} // namespace

SlackMisdeed slack_refusal(std::string word)
{
    SlackMisdeed deed;
    deed.error = std::move(word);
    return deed;
}

SlackMisdeed slack_rate_limit(int retry_after)
{
    SlackMisdeed deed;
    deed.retry_after = retry_after;
    return deed;
}

SlackMisdeed slack_raw_answer(std::string body)
{
    SlackMisdeed deed;
    deed.body = std::move(body);
    return deed;
}

// Only `serve` waits. When the call comes through `transport`, the deed is still used up, but the
// call gets its ordinary answer.
SlackMisdeed slack_stall(std::chrono::milliseconds stall)
{
    SlackMisdeed deed;
    deed.stall = stall;
    return deed;
}

std::string SlackCall::field(std::string const& name) const
{
    for (auto const& [key, value] : fields)
        if (key == name)
            return value;
    return {};
}

FakeSlack::FakeSlack() = default;

void FakeSlack::add_todo(std::string const& status, json todo)
{
    std::lock_guard lock(m_mutex);
    m_todos.emplace_back(status, std::move(todo));
}

// A to-do without an "id" yields a JSON null here, which equals no string, so it is passed over
// and nothing throws.
std::string FakeSlack::todo_status(std::string const& id) const
{
    std::lock_guard lock(m_mutex);
    for (auto const& [status, todo] : m_todos)
        if (todo.value("id", json()) == id)
            return status;
    return {};
}

// Moves each to-do with this id, and does nothing when there is none.
void FakeSlack::set_todo_status(std::string const& id, std::string const& status)
{
    std::lock_guard lock(m_mutex);
    for (auto& [old, todo] : m_todos)
        if (todo.value("id", json()) == id)
            old = status;
}

void FakeSlack::misbehave(std::string const& method, SlackMisdeed deed, int times)
{
    std::lock_guard lock(m_mutex);
    // Queues one copy per call, behind those already waiting for the method; `respond` takes them
    // from the front.
    for (int i = 0; i < times; ++i)
        m_misdeeds[method].push_back(deed);
}

void FakeSlack::answer(std::string const& method, std::function<json(SlackCall const&)> answer)
{
    std::lock_guard lock(m_mutex);
    m_answers[method] = std::move(answer);
}

void FakeSlack::set_token_lifetime(std::optional<int> seconds)
{
    std::lock_guard lock(m_mutex);
    m_lifetime = seconds;
}

std::string FakeSlack::issue_token(std::string const& scope)
{
    std::lock_guard lock(m_mutex);
    // The refresh token made alongside, if a lifetime is set, is not returned here;
    // `refresh_token` gives it.
    return token_answer(scope)["access_token"].get<std::string>();
}

// Tokens do not run out by themselves: the lifetime is only reported as "expires_in", and this
// call is what makes one count as expired. A token not known before gets an entry too, so it is
// then refused as "token_expired" and not "invalid_auth".
void FakeSlack::expire_token(std::string const& token)
{
    std::lock_guard lock(m_mutex);
    m_tokens[token].expired = true;
}

void FakeSlack::revoke_token(std::string const& token)
{
    std::lock_guard lock(m_mutex);
    m_tokens[token].revoked = true;
}

bool FakeSlack::token_live(std::string const& token) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_tokens.find(token);
    return found != m_tokens.end() && !found->second.expired && !found->second.revoked;
}

std::string FakeSlack::refresh_token() const
{
    std::lock_guard lock(m_mutex);
    return m_newest_refresh;
}

std::expected<std::string, std::string> FakeSlack::authorize(std::string const& url)
{
    if (!url.starts_with(authorize_prefix))
        return std::unexpected("not the authorisation page: " + url);
    auto fields = form_fields(std::string_view(url).substr(authorize_prefix.size()));
    // The pairs must come in exactly this order, with none missing or added, even those with an
    // empty value such as "scope".
    std::vector<std::string> const order { "client_id", "scope", "user_scope", "redirect_uri", "state",
        "code_challenge", "code_challenge_method" };
    if (names_of(fields) != order)
        return std::unexpected("query pairs out of order: " + url);
    SlackCall call { "authorize", "", fields };
    // An S256 challenge is the 32-byte SHA-256 digest in base64url without padding, which makes 43
    // characters. "scope" has to be empty because the rights are asked for in "user_scope".
    if (call.field("client_id") != client_id || !call.field("scope").empty()
        || call.field("code_challenge_method") != "S256" || call.field("code_challenge").size() != 43
        || !call.field("redirect_uri").starts_with("http://localhost:"))
        return std::unexpected("a wrong query pair: " + url);
    std::lock_guard lock(m_mutex);
    // Codes and tokens share one counter: after "code-1" the next access token ends in 2 and its
    // refresh token is "xoxe-1-r2".
    auto code = fmt::format("code-{}", ++m_issued);
    m_codes[code] = { call.field("code_challenge"), call.field("redirect_uri"), call.field("user_scope") };
    return call.field("redirect_uri") + "?"
        + form_body({ { "code", code }, { "state", call.field("state") } });
}

std::vector<SlackCall> FakeSlack::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int FakeSlack::count(std::string const& method) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (auto const& call : m_calls)
        n += call.method == method;
    return n;
}

void FakeSlack::forget_calls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::vector<std::string> FakeSlack::problems() const
{
    std::lock_guard lock(m_mutex);
    return m_problems;
}

// Needs the mutex held by the caller, and must not lock it again. Each call makes a new live token
// and leaves older ones as they are.
json FakeSlack::token_answer(std::string const& scope)
{
    auto access = fmt::format("xoxe.xoxp-1-{}", ++m_issued);
    m_tokens[access] = { scope, false, false };
    json answer { { "access_token", access }, { "token_type", "user" }, { "scope", scope },
        { "id", user_id } };
    // Without a lifetime there is no refresh token, and `m_newest_refresh` keeps its former value.
    if (m_lifetime) {
        auto refresh = fmt::format("xoxe-1-r{}", m_issued);
        m_refresh_tokens[refresh] = scope;
        m_newest_refresh = refresh;
        answer["expires_in"] = *m_lifetime;
        answer["refresh_token"] = refresh;
    }
    return answer;
}

// A cursor is "c" and the number of matching to-dos to skip. With 120 pending ones, the first page
// holds 50 and names "c50", the second names "c100", and the third holds the last 20 with an empty
// cursor.
json FakeSlack::todos_page(SlackCall const& call)
{
    std::size_t offset = 0;
    if (auto cursor = call.field("cursor"); !cursor.empty()) {
        if (!cursor.starts_with("c"))
            return { { "ok", false }, { "error", "invalid_cursor" } };
        offset = std::stoul(cursor.substr(1));
    }
    json todos = json::array();
    std::size_t seen = 0;
    std::size_t next = 0;
    for (auto const& [status, todo] : m_todos) {
        if (status != call.field("status"))
            continue;
        // Counts only to-dos of the wanted status, so the offset is a position in the filtered
        // list, not in `m_todos`.
        if (seen++ < offset)
            continue;
        // Reached only when a 51st match exists, so exactly 50 matches give one full page and no
        // cursor to an empty one.
        if (todos.size() == 50) {
            next = offset + 50;
            break;
        }
        todos.push_back(todo);
    }
    return { { "ok", true }, { "todos", todos },
        { "response_metadata", { { "next_cursor", next ? fmt::format("c{}", next) : "" } } } };
}

// Runs with the mutex held. Refusals are status 200 with "ok" false. `retry_after` and `raw` are
// set only by a misdeed and tell `handle` to add the header or to send the body as it is. A
// recorded problem does not by itself change the answer, so a test has to look at `problems` as
// well.
std::pair<int, json> FakeSlack::respond(SlackCall const& call, std::string const& content_type,
    std::optional<int>& retry_after, std::optional<std::string>& raw)
{
    auto refuse = [](std::string const& word) {
        return std::pair<int, json>(200, { { "ok", false }, { "error", word } });
    };
    auto problem = [&](std::string const& what) { m_problems.push_back(call.method + ": " + what); };
    if (content_type != "application/x-www-form-urlencoded")
        problem("content type " + content_type);

    // Misdeeds come before the token checks, so a scripted one also meets a call with a bad token.
    // Of one deed, the rate limit wins over the body and the body over the error; a deed with none
    // of them is used up and the call goes on as usual.
    if (auto& deeds = m_misdeeds[call.method]; !deeds.empty()) {
        auto deed = deeds.front();
        deeds.erase(deeds.begin());
        if (deed.retry_after) {
            retry_after = deed.retry_after;
            return { 429, json() };
        }
        if (deed.body) {
            raw = deed.body;
            return { 200, json() };
        }
        if (deed.error)
            return refuse(*deed.error);
    }

    if (needs_token(call.method)) {
        if (call.token.empty())
            return refuse("not_authed");
        auto token = m_tokens.find(call.token);
        if (token == m_tokens.end())
            return refuse("invalid_auth");
        // Checked before expiry, so a token that is both is reported as revoked.
        if (token->second.revoked)
            return refuse("token_revoked");
        if (token->second.expired)
            return refuse("token_expired");
    } else if (!call.token.empty()) {
        problem("a token where none belongs");
    }

    auto const names = names_of(call.fields);
    if (call.method == "oauth.v2.access") {
        if (call.field("client_id") != client_id)
            return refuse("invalid_client_id");
        if (call.field("grant_type") == "refresh_token") {
            if (names != std::vector<std::string> { "grant_type", "client_id", "refresh_token" })
                problem("refresh fields out of order");
            auto found = m_refresh_tokens.find(call.field("refresh_token"));
            if (found == m_refresh_tokens.end())
                return refuse("invalid_refresh_token");
            // Copied out because the erase on the next line invalidates `found`.
            auto scope = found->second;
            m_refresh_tokens.erase(found); // rotation: each refresh token buys one token
            auto answer = token_answer(scope);
            answer["ok"] = true;
            return { 200, answer };
        }
        if (names != std::vector<std::string> { "client_id", "code", "code_verifier", "redirect_uri" })
            problem("code fields out of order");
        auto grant = m_codes.find(call.field("code"));
        if (grant == m_codes.end())
            return refuse("invalid_code");
        // The grant is copied and its code spent before the checks, so a second try after a wrong
        // verifier gets "invalid_code".
        auto const expected = grant->second;
        m_codes.erase(grant);
        // Hashes the verifier anew and compares it with the challenge kept by `authorize`, which
        // ties the exchange to the client that began the sign-in.
        if (pkce_challenge(call.field("code_verifier")) != expected.challenge)
            return refuse("invalid_code_verifier");
        if (call.field("redirect_uri") != expected.redirect)
            return refuse("bad_redirect_uri");
        // The token sits inside "authed_user" here, while a refresh returns it at the top level.
        return { 200,
            { { "ok", true }, { "app_id", "A0APP" }, { "authed_user", token_answer(expected.scope) },
                { "team", { { "id", "T0TEAM" }, { "name", "Acme" } } } } };
    }
    if (call.method == "todos.list") {
        auto status = call.field("status");
        if (status != "pending" && status != "snoozed" && status != "completed")
            problem("status " + status);
        if (call.field("limit") != "50")
            problem("limit " + call.field("limit"));
        // A first page must leave the cursor out: sending it empty is recorded as a wrong field
        // list.
        auto expected = std::vector<std::string> { "status", "limit" };
        if (!call.field("cursor").empty())
            expected.push_back("cursor");
        if (names != expected)
            problem("list fields out of order");
        return { 200, todos_page(call) };
    }
    if (call.method == "todos.update") {
        if (names != std::vector<std::string> { "todo_id", "status" })
            problem("update fields out of order");
        auto status = call.field("status");
        if (status != "completed" && status != "pending")
            return refuse("invalid_arguments");
        // Changing the status is what moves the to-do between lists; its place in the order stays.
        // Only the first one with the id is changed.
        for (auto& [old, todo] : m_todos) {
            if (todo.value("id", json()) == call.field("todo_id")) {
                old = status;
                return { 200, { { "ok", true } } };
            }
        }
        return refuse("todo_not_found");
    }
    if (call.method == "auth.revoke") {
        if (!call.fields.empty())
            problem("revoke with fields");
        // The entry is there already, since the token checks above have found it. Its refresh
        // token stays valid.
        m_tokens[call.token].revoked = true;
        return { 200, { { "ok", true }, { "revoked", true } } };
    }
    if (auto scripted = m_answers.find(call.method); scripted != m_answers.end()) {
        auto answer = scripted->second(call);
        if (!answer.contains("ok"))
            answer["ok"] = true;
        return { 200, answer };
    }
    // One empty answer does for both methods, as it carries the members of each.
    if (call.method == "search.messages" || call.method == "conversations.list")
        return { 200,
            { { "ok", true }, { "messages", { { "matches", json::array() } } },
                { "channels", json::array() } } };
    problem("unknown method");
    return refuse("unknown_method");
}

HttpResponse FakeSlack::handle(HttpRequest const& request)
{
    HttpResponse response;
    // A request that is no API call is recorded as a problem but not as a call, so `count` does
    // not show it.
    if (request.method != "POST" || !request.url.starts_with(api_prefix)) {
        std::lock_guard lock(m_mutex);
        m_problems.push_back("not an API call: " + request.method + " " + request.url);
        response.status = 404;
        response.body = "<html>no</html>";
        return response;
    }
    SlackCall call;
    call.method = request.url.substr(api_prefix.size());
    auto authorization = header_of(request, "Authorization");
    if (authorization.empty())
        authorization = header_of(request, "authorization");
    if (authorization.starts_with("Bearer "))
        call.token = authorization.substr(7);
    call.fields = form_fields(request.body.value_or(""));
    auto content_type = header_of(request, "Content-Type");
    if (content_type.empty())
        content_type = header_of(request, "content-type");

    std::lock_guard lock(m_mutex);
    // Recorded before the answer is chosen, so refused and rate-limited calls count too.
    m_calls.push_back(call);
    std::optional<int> retry_after;
    std::optional<std::string> raw;
    auto [status, answer] = respond(call, content_type, retry_after, raw);
    response.status = static_cast<uint16_t>(status);
    if (retry_after)
        response.headers.emplace_back("retry-after", std::to_string(*retry_after));
    response.body = raw ? *raw : status == 429 ? std::string("rate limited") : answer.dump();
    return response;
}

HttpSend FakeSlack::transport()
{
    // Holds a pointer to the fake, which must outlive the returned function. Refusals arrive as
    // responses, so the error side is not used.
    return [this](HttpRequest const& request) -> std::expected<HttpResponse, std::string> {
        return handle(request);
    };
}

ServedReply FakeSlack::serve(ServedRequest const& served)
{
    HttpRequest request { served.method, "https://slack.com" + served.target, served.headers, served.body };
    std::chrono::milliseconds stall { 0 };
    {
        std::lock_guard lock(m_mutex);
        auto method = served.target.substr(std::min(served.target.size(), std::size_t(5)));
        if (auto found = m_misdeeds.find(method);
            found != m_misdeeds.end() && !found->second.empty() && found->second.front().stall.count() > 0) {
            stall = found->second.front().stall;
            // Taken out here so that `handle` does not see it: the delayed request then gets its
            // usual answer, or the next deed in the queue. The lock ends with this block because
            // `handle` takes it again.
            found->second.erase(found->second.begin());
        }
    }
    auto response = handle(request);
    HeaderPairs headers { { "Content-Type", "application/json; charset=utf-8" } };
    for (auto const& header : response.headers)
        headers.push_back(header);
    ServedReply reply;
    reply.bytes = http_answer(response.status, response.body, headers);
    reply.stall_before = stall;
    return reply;
}

int loopback_get(std::string const& url)
{
    constexpr std::string_view prefix = "http://localhost:";
    if (!url.starts_with(prefix))
        return 0;
    auto rest = url.substr(prefix.size());
    auto slash = rest.find('/');
    int port = std::stoi(rest.substr(0, slash));
    auto target = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 0;
    // "Connection: close" matters, because the loop below reads until the server closes the
    // connection.
    auto request
        = fmt::format("GET {} HTTP/1.1\r\nHost: localhost:{}\r\nConnection: close\r\n\r\n", target, port);
    // `MSG_NOSIGNAL` turns a connection closed by the other side into a failed send, where SIGPIPE
    // would end the test program.
    if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL)
        != static_cast<ssize_t>(request.size()))
        return 0;
    std::string answer;
    char chunk[1024];
    for (ssize_t got; (got = ::read(socket.get(), chunk, sizeof chunk)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(got));
    // "HTTP/1.1 " is 9 characters and the code 3 more, hence at least 12; "HTTP/1.1 200 OK" gives
    // 200.
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12)
        return 0;
    return std::stoi(answer.substr(9, 3));
}

} // namespace zelvo::testing
