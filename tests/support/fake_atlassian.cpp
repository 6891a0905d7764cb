/*
 * Plays Atlassian's sign-in server and MCP server in memory. Requests enter through transport() or
 * serve(), and handle() routes them by host to oauth() or mcp(). A client registers, gets a code
 * from authorize(), trades it for tokens, opens a session with initialize and then calls tools;
 * issue_tokens() skips the sign-in. One mutex guards the shared state: the entry points take it,
 * while tokens(), oauth(), mcp() and tool() run with it already held. Many malformed requests are
 * also noted in m_problems for a test to inspect.
 */
#include "support/fake_atlassian.hpp"

#include "hub/pkce.hpp"
#include "text/form_encoding.hpp"

#include <fmt/format.h>

namespace zelvo::testing {

namespace {

using nlohmann::json;

HttpResponse answer_json(int status, json const& body, HeaderPairs headers = {})
{
    // The content type goes first, ahead of extra headers such as the session id.
    headers.insert(headers.begin(), { "content-type", "application/json" });
    return HttpResponse { static_cast<uint16_t>(status), std::move(headers), body.dump() };
}

// Names are compared exactly, case included, and the first match wins. An absent header gives an
// empty string, the same as an empty one.
std::string header_of(HttpRequest const& request, std::string const& name)
{
    for (auto const& [key, value] : request.headers) {
        if (key == name)
            return value;
    }
    return {};
}

// Keeps order and repeats, so comparing the result with a fixed list catches a swapped, extra,
// absent or doubled field at once.
std::vector<std::string> names_of(AtlassianFields const& fields)
{
    std::vector<std::string> names;
    for (auto const& field : fields)
        names.push_back(field.first);
    return names;
}

// The same address must appear in the resource metadata, the authorization query and the code
// exchange.
std::string const resource_url = fmt::format("https://{}/v2/mcp", FakeAtlassian::mcp_host);

} // namespace

// Returns the first match, or an empty string if the field is absent.
std::string field_of(AtlassianFields const& fields, std::string const& name)
{
    for (auto const& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return {};
}

FakeAtlassian::FakeAtlassian()
{
    auto const auth = fmt::format("https://{}", auth_host);
    protected_resource = { { "resource", resource_url }, { "authorization_servers", { auth } } };
    // The authorization page is on the MCP host while the other endpoints are on the sign-in host,
    // so a client has to follow this metadata and not build addresses from the issuer.
    metadata = { { "issuer", auth },
        { "authorization_endpoint", fmt::format("https://{}/v1/authorize", mcp_host) },
        { "token_endpoint", auth + "/v1/token" }, { "registration_endpoint", auth + "/v1/register" },
        { "revocation_endpoint", auth + "/v1/revoke" }, { "code_challenge_methods_supported", { "S256" } } };
    user_info = { { "account_id", account_id }, { "name", "Ana Lima" }, { "email", "ana@acme.example" } };
}

// The change runs under the mutex, so it should set fields directly and not call methods that take
// the mutex themselves.
void FakeAtlassian::edit(std::function<void(FakeAtlassian&)> const& change)
{
    std::lock_guard lock(m_mutex);
    change(*this);
}

// Issues are served in the order they were added, which also decides the page they fall on.
void FakeAtlassian::add_assigned(json issue)
{
    std::lock_guard lock(m_mutex);
    m_assigned.push_back(std::move(issue));
}

void FakeAtlassian::add_finished(json issue)
{
    std::lock_guard lock(m_mutex);
    m_finished.push_back(std::move(issue));
}

// The caller must hold the mutex. The counter is shared with codes and sessions, so numbers have
// gaps: after code-1 the first pair is at-2 and rt-2.
json FakeAtlassian::tokens(std::string const& client)
{
    ++m_issued;
    auto access = fmt::format("at-{}", m_issued);
    auto refresh = fmt::format("rt-{}", m_issued);
    // The flag means expired, so a new token starts as false.
    m_access[access] = false;
    // A refresh token is tied to its client; access tokens are not.
    m_refresh[refresh] = client;
    return { { "access_token", access }, { "refresh_token", refresh }, { "expires_in", 3600 },
        { "token_type", "Bearer" } };
}

// The client need not be registered, since m_clients is not consulted.
std::pair<std::string, std::string> FakeAtlassian::issue_tokens(std::string const& client)
{
    std::lock_guard lock(m_mutex);
    auto made = tokens(client);
    return { made["access_token"], made["refresh_token"] };
}

// Refresh tokens stay good, so a client that gets a 401 can still renew.
void FakeAtlassian::expire_access_tokens()
{
    std::lock_guard lock(m_mutex);
    for (auto& [token, expired] : m_access)
        expired = true;
}

// Access tokens expire too; otherwise a client could go on without noticing that renewal is
// refused.
void FakeAtlassian::revoke_refresh_tokens()
{
    std::lock_guard lock(m_mutex);
    m_refresh.clear();
    for (auto& [token, expired] : m_access)
        expired = true;
}

// False for an unknown token as well as an expired one.
bool FakeAtlassian::token_live(std::string const& token) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_access.find(token);
    return found != m_access.end() && !found->second;
}

// Access tokens stay live, so the next call gets a 404 for its session instead of a 401 and the
// client must initialize again.
void FakeAtlassian::end_sessions()
{
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
}

// Stands in for the user approving in a browser: checks the address a client would open and
// returns the redirect with the code and the client's own state. Faults come back as the error and
// are not added to m_problems.
std::expected<std::string, std::string> FakeAtlassian::authorize(std::string const& url)
{
    auto const prefix = fmt::format("https://{}/v1/authorize?", mcp_host);
    if (!url.starts_with(prefix))
        return std::unexpected("not the authorization page: " + url);
    auto fields = form_fields(std::string_view(url).substr(prefix.size()));
    std::vector<std::string> const order { "response_type", "client_id", "redirect_uri", "scope", "state",
        "code_challenge", "code_challenge_method", "resource" };
    if (names_of(fields) != order)
        return std::unexpected("query pairs out of order: " + url);
    std::lock_guard lock(m_mutex);
    auto client = m_clients.find(field_of(fields, "client_id"));
    // The redirect must equal the one registered, character for character.
    if (client == m_clients.end() || client->second != field_of(fields, "redirect_uri")
        || field_of(fields, "response_type") != "code" || field_of(fields, "code_challenge_method") != "S256"
        || field_of(fields, "resource") != resource_url)
        return std::unexpected("a wrong query pair: " + url);
    auto code = fmt::format("code-{}", ++m_issued);
    // Client, challenge and redirect are kept with the code, so that the exchange can be checked
    // against them.
    m_codes[code] = { client->first, field_of(fields, "code_challenge"), client->second };
    // The query is joined with a plain question mark, so the registered redirect must not carry
    // one of its own.
    return client->second + "?" + form_body({ { "code", code }, { "state", field_of(fields, "state") } });
}

std::vector<std::string> FakeAtlassian::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Counts exact entries: "POST" and a full address for a request, "mcp initialize" for a message,
// "tool atlassianUserInfo" for a tool.
int FakeAtlassian::count(std::string const& call) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::ranges::count(m_calls, call));
}

// Includes requests answered by intercept, which calls() leaves out.
std::vector<HttpRequest> FakeAtlassian::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> FakeAtlassian::problems() const
{
    std::lock_guard lock(m_mutex);
    return m_problems;
}

std::vector<AtlassianFields> FakeAtlassian::revocations() const
{
    std::lock_guard lock(m_mutex);
    return m_revocations;
}

int FakeAtlassian::registrations() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_clients.size());
}

// The returned function holds a pointer to this object, which must outlive it.
HttpSend FakeAtlassian::transport()
{
    return [this](HttpRequest const& request) -> std::expected<HttpResponse, std::string> {
        return handle(request);
    };
}

// Lets a local HTTP server answer as the fake. The address is rebuilt from the Host header, so
// that header must name one of the two fake hosts to be routed.
ServedReply FakeAtlassian::serve(ServedRequest const& served)
{
    HeaderPairs headers(served.headers.begin(), served.headers.end());
    auto answer = handle(HttpRequest {
        served.method, "https://" + served.header("Host") + served.target, std::move(headers), served.body });
    HeaderPairs const& sent = answer.headers;
    return ServedReply { http_answer(answer.status, answer.body, { sent.begin(), sent.end() }) };
}

HttpResponse FakeAtlassian::handle(HttpRequest const& request)
{
    {
        // Released before intercept runs, so that intercept may call methods which take the mutex.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    if (intercept) {
        // An empty answer lets the request go on to the normal handling.
        if (auto answer = intercept(request))
            return *answer;
    }
    std::string_view url = request.url;
    auto const mcp_origin = fmt::format("https://{}", mcp_host);
    auto const auth_origin = fmt::format("https://{}", auth_host);
    // Held until the answer is built; the handlers called below rely on it and must not lock
    // again.
    std::lock_guard lock(m_mutex);
    m_calls.push_back(request.method + " " + request.url);
    // The slash keeps out a longer host name that merely begins with this one.
    if (url.starts_with(mcp_origin + "/")) {
        auto path = url.substr(mcp_origin.size());
        if (request.method == "GET" && path == "/.well-known/oauth-protected-resource/v2/mcp")
            return answer_json(200, protected_resource);
        if (request.method == "POST" && path == "/v2/mcp")
            return mcp(request);
    } else if (url.starts_with(auth_origin + "/")) {
        return oauth(request, std::string(url.substr(auth_origin.size())));
    }
    // Reached for a foreign host and for an unknown path or method on the MCP host. Unknown paths
    // on the sign-in host get a 404 from oauth() without a note.
    m_problems.push_back("an unknown address: " + request.url);
    return answer_json(404, { { "error", "not_found" } });
}

HttpResponse FakeAtlassian::oauth(HttpRequest const& request, std::string const& path)
{
    if (request.method == "GET" && path == "/.well-known/oauth-authorization-server")
        return answer_json(200, metadata);
    if (request.method != "POST")
        return answer_json(404, { { "error", "not_found" } });
    if (path == "/v1/register") {
        // Parsing without exceptions turns bad JSON into a value that is no object. The object
        // test must come before the lookups, which would throw on such a value.
        auto body = json::parse(request.body.value_or(""), nullptr, false);
        if (header_of(request, "Content-Type") != "application/json" || !body.is_object()
            || body.value("client_name", "") != "Zelvo"
            || body.value("token_endpoint_auth_method", "") != "none" || !body["redirect_uris"].is_array()
            || body["redirect_uris"].size() != 1) {
            m_problems.push_back("a wrong registration: " + request.body.value_or(""));
            return answer_json(400, { { "error", "invalid_client_metadata" } });
        }
        // Clients are never removed, so the size gives a fresh number: client-1, then client-2.
        auto client = fmt::format("client-{}", m_clients.size() + 1);
        m_clients[client] = body["redirect_uris"][0].get<std::string>();
        return answer_json(201, { { "client_id", client }, { "redirect_uris", body["redirect_uris"] } });
    }
    auto fields = form_fields(request.body.value_or(""));
    // Only noted; the request is still answered.
    if (header_of(request, "Content-Type") != "application/x-www-form-urlencoded")
        m_problems.push_back("a form without its content type: " + path);
    if (path == "/v1/introspect") {
        auto token = m_access.find(field_of(fields, "token"));
        return answer_json(200, { { "active", token != m_access.end() && !token->second } });
    }
    if (path == "/v1/revoke") {
        m_revocations.push_back(fields);
        // Only a refresh token is dropped: an access token sent here stays live. An unknown token
        // also gets a 200.
        m_refresh.erase(field_of(fields, "token"));
        return answer_json(200, json::object());
    }
    if (path != "/v1/token")
        return answer_json(404, { { "error", "not_found" } });
    auto refused = [](char const* word) { return answer_json(400, { { "error", word } }); };
    if (field_of(fields, "grant_type") == "authorization_code") {
        if (names_of(fields)
            != std::vector<std::string> {
                "grant_type", "code", "redirect_uri", "client_id", "code_verifier", "resource" }) {
            m_problems.push_back("code exchange pairs out of order: " + request.body.value_or(""));
            return refused("invalid_request");
        }
        auto grant = m_codes.find(field_of(fields, "code"));
        if (grant == m_codes.end() || grant->second.client != field_of(fields, "client_id")
            || grant->second.redirect != field_of(fields, "redirect_uri")
            || grant->second.challenge != pkce_challenge(field_of(fields, "code_verifier"))
            || field_of(fields, "resource") != resource_url)
            return refused("invalid_grant");
        // Copied first because erasing the grant frees it. The erase makes a code good for one
        // exchange.
        auto client = grant->second.client;
        m_codes.erase(grant);
        return answer_json(200, tokens(client));
    }
    if (field_of(fields, "grant_type") == "refresh_token") {
        if (names_of(fields) != std::vector<std::string> { "grant_type", "refresh_token", "client_id" }) {
            m_problems.push_back("refresh pairs out of order: " + request.body.value_or(""));
            return refused("invalid_request");
        }
        auto live = m_refresh.find(field_of(fields, "refresh_token"));
        if (live == m_refresh.end() || live->second != field_of(fields, "client_id"))
            return refused("invalid_grant");
        // Copied before the erase, for the same reason as in the code exchange.
        auto client = live->second;
        m_refresh.erase(live); // rotation: a refresh token is good once
        return answer_json(200, tokens(client));
    }
    return refused("unsupported_grant_type");
}

HttpResponse FakeAtlassian::mcp(HttpRequest const& request)
{
    auto const bearer = header_of(request, "Authorization");
    // Without the Bearer prefix the lookup is for an empty name, which no issued token has, so the
    // answer is a 401.
    auto token = m_access.find(bearer.starts_with("Bearer ") ? bearer.substr(7) : "");
    if (token == m_access.end() || token->second)
        return answer_json(401, { { "error", "invalid_token" } });
    if (header_of(request, "MCP-Protocol-Version") != "2025-06-18"
        || header_of(request, "Accept") != "application/json, text/event-stream")
        m_problems.push_back("a request without the MCP headers");
    auto message = json::parse(request.body.value_or(""), nullptr, false);
    if (!message.is_object() || message.value("jsonrpc", "") != "2.0" || !message["method"].is_string()) {
        m_problems.push_back("not a JSON-RPC message: " + request.body.value_or(""));
        return answer_json(400, json::object());
    }
    auto const method = message["method"].get<std::string>();
    // One tool call leaves three entries in m_calls: the HTTP request, "mcp tools/call" and the
    // tool's name.
    m_calls.push_back("mcp " + method);
    // Comes before the session check because it is the one method that can be called without a
    // session.
    if (method == "initialize") {
        auto session = fmt::format("session-{}", ++m_issued);
        m_sessions.insert(session);
        return answer_json(200,
            { { "jsonrpc", "2.0" }, { "id", message["id"] },
                { "result", { { "protocolVersion", "2025-06-18" }, { "capabilities", json::object() } } } },
            { { "mcp-session-id", session } });
    }
    if (!m_sessions.contains(header_of(request, "Mcp-Session-Id")))
        return answer_json(404, { { "error", "no session" } });
    // A notification expects no result, so the reply is a bare 202.
    if (method == "notifications/initialized")
        return HttpResponse { 202, {}, "" };
    // A JSON-RPC error travels in a 200 reply; a client that looks only at the status would miss
    // it.
    if (method != "tools/call")
        return answer_json(200,
            { { "jsonrpc", "2.0" }, { "id", message["id"] },
                { "error", { { "code", -32601 }, { "message", "Method not found" } } } });
    auto const& params = message["params"];
    auto name = params.value("name", "");
    m_calls.push_back("tool " + name);
    auto result = tool(name, params.value("arguments", json::object()));
    return answer_json(200, { { "jsonrpc", "2.0" }, { "id", message["id"] }, { "result", result } });
}

json FakeAtlassian::tool(std::string const& name, json const& arguments)
{
    // The value is put in as a JSON string inside the content, so a client has to parse twice.
    auto text = [](json const& value) {
        return json { { "content", { { { "type", "text" }, { "text", value.dump() } } } } };
    };
    if (name == "atlassianUserInfo")
        return text(user_info);
    if (name != "searchJiraIssuesUsingJql")
        return { { "isError", true }, { "content", { { { "type", "text" }, { "text", "Unknown tool" } } } } };
    auto const jql = arguments.value("jql", "");
    // The query is not evaluated: this exact phrase selects the finished issues, and any other
    // text gives the assigned ones.
    auto const& issues = jql.find("statusCategory = Done") != std::string::npos ? m_finished : m_assigned;
    std::size_t const size = arguments.value("maxResults", 100);
    std::size_t start = 0;
    if (arguments.contains("nextPageToken"))
        start = std::stoul(arguments["nextPageToken"].get<std::string>());
    json page = json::array();
    for (std::size_t i = start; i < issues.size() && i < start + size; ++i)
        page.push_back(issues[i]);
    // With 5 issues and maxResults 2 the pages start at 0, 2 and 4, with tokens "2" and "4". The
    // third has 4 + 2 >= 5, so it is last and carries no token. With 4 issues the second page is
    // already last, so no empty page follows.
    json answer { { "issues", page }, { "isLast", start + size >= issues.size() } };
    if (start + size < issues.size())
        answer["nextPageToken"] = std::to_string(start + size);
    return text(answer);
}

} // namespace zelvo::testing
