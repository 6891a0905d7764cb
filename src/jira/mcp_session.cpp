/*
 * Calls tools on the MCP server as JSON-RPC messages over HTTP and unwraps their answers. A tool
 * call opens a session if none is held, sends its request with a valid access token, then reduces
 * the answer to the tool's own JSON. The session mutex guards the session id and the request
 * counter and is released before the network is used. The refresh mutex is held through a whole
 * token refresh, so that concurrent callers share one. Errors travel up as values, and one marked
 * for retry makes the tool call start again once.
 */
#include "jira/mcp_session.hpp"

#include "jira/atlassian_endpoints.hpp"
#include "os/clock.hpp"
#include "shell/bounded_json.hpp"
#include "text/plain_text.hpp"

#include <fmt/format.h>

namespace zelvo {

namespace {

constexpr std::size_t message_limit = 120;

// HTTP header names ignore case, so "mcp-session-id" has to match "Mcp-Session-Id". Just ASCII
// letters are folded, independent of the locale.
bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<std::string> header_value(HeaderPairs const& headers, std::string_view name)
{
    for (auto const& [key, value] : headers) {
        if (same_name(key, name))
            return value;
    }
    return std::nullopt;
}

std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return out;
}

// The id has to come back as a number: text "7" does not answer request 7.
bool has_id(nlohmann::json const& answer, uint64_t id)
{
    if (!answer.is_object())
        return false;
    auto found = answer.find("id");
    return found != answer.end() && found->is_number_unsigned() && found->get<uint64_t>() == id;
}

// Unix ms of the entry's `expiresAt`; 0 when it is missing or no number.
int64_t expires_at(nlohmann::json const& entry)
{
    auto found = entry.is_object() ? entry.find("expiresAt") : entry.end();
    if (!entry.is_object() || found == entry.end())
        return 0;
    return cut_json_number(*found).value_or(0);
}

// A missing expiry reads as 0 and so leads to a refresh. A token whose remaining life exactly
// equals the margin is no longer fresh either. The first test keeps the unsigned difference from
// wrapping.
bool fresh(nlohmann::json const& entry)
{
    int64_t const at = expires_at(entry);
    int64_t const now = now_ms();
    // Compared without overflow: a far expiry is simply fresh.
    return at > now && uint64_t(at) - uint64_t(now) > uint64_t(atlassian_refresh_margin_ms);
}

} // namespace

std::optional<std::string> find_content_type(HeaderPairs const& headers)
{
    return header_value(headers, "content-type");
}

// Searches within the value because parameters may follow, as in "text/event-stream;
// charset=utf-8".
bool is_event_stream(std::string_view content_type)
{
    return lower_ascii(content_type).find("text/event-stream") != std::string::npos;
}

// Returns the first event whose data is a JSON object with the wanted id. Other messages in the
// same stream, such as notifications, are skipped.
std::optional<nlohmann::json> read_event_stream(std::string_view body, uint64_t id)
{
    std::string text;
    text.reserve(body.size());
    // Dropping the CR of each CRLF pair makes a blank line "\n\n" for the search below, whichever
    // line ending the server uses.
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
            continue;
        text += body[i];
    }
    std::string_view rest = text;
    while (true) {
        auto end = rest.find("\n\n");
        // Without a further blank line, end is npos and the event is the rest of the body, so a
        // last event that is not closed is still read.
        auto event = rest.substr(0, end);
        std::string data;
        bool first = true;
        std::string_view lines = event;
        while (true) {
            auto line_end = lines.find('\n');
            auto line = lines.substr(0, line_end);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (line.starts_with("data:")) {
                line.remove_prefix(5);
                while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                    line.remove_prefix(1);
                // Several data lines form one text joined by newlines: "data: {" and "data: }"
                // give "{\n}". The flag, unlike a test for empty data, also counts a first line
                // that is blank.
                if (!first)
                    data += '\n';
                data += line;
                first = false;
            }
            if (line_end == std::string_view::npos)
                break;
            lines.remove_prefix(line_end + 1);
        }
        auto answer = outside_json(data);
        if (has_id(answer, id))
            return answer;
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end + 2);
    }
}

// Returns the stored token while it is fresh, without taking the refresh lock; otherwise it renews
// it through the refresh token. The error tells a missing sign-in apart from a failed request.
std::expected<std::string, AtlassianError> atlassian_access_token(JiraAccount& account)
{
    auto entry = vault_entry(*account.vault, jira_vault_key);
    auto token = entry ? access_token_of(*entry) : std::nullopt;
    if (!token)
        return std::unexpected(atlassian_signed_out(atlassian_not_signed_in_text));
    if (fresh(*entry))
        return *token;

    // Another caller may have refreshed while this one waited, so the entry is read and tested
    // again under the lock. Without that, each waiting caller would send a refresh of its own,
    // perhaps with a token already replaced.
    std::lock_guard refresh(account.refresh_mutex);
    entry = vault_entry(*account.vault, jira_vault_key);
    if (!entry)
        return std::unexpected(atlassian_signed_out(signed_out_text));
    if (fresh(*entry)) {
        if (auto again = access_token_of(*entry))
            return *again;
        return std::unexpected(atlassian_signed_out(atlassian_not_signed_in_text));
    }
    uint64_t const generation = account.generation.load();
    auto refresh_token = first_string_field({ "refreshToken" }, *entry);
    if (!refresh_token)
        return std::unexpected(atlassian_signed_out(atlassian_signed_out_text));
    auto endpoints = discover_atlassian_endpoints(account);
    if (!endpoints)
        return std::unexpected(endpoints.error());
    auto answer = post_token_form(account, *endpoints,
        { { "grant_type", "refresh_token" }, { "refresh_token", *refresh_token },
            { "client_id", first_string_field({ "clientId" }, *entry).value_or("") } });
    if (!answer)
        return std::unexpected(atlassian_token_error(answer.error()));
    // If the user signed out while the request ran, saving the answer would bring the removed
    // entry back.
    if (account.generation.load() != generation || !vault_entry(*account.vault, jira_vault_key))
        return std::unexpected(atlassian_signed_out(signed_out_text));
    if (auto saved = save_atlassian_token(*account.vault, *answer, nullptr); !saved)
        return std::unexpected(saved.error());
    auto stored = vault_entry(*account.vault, jira_vault_key);
    if (auto fresh_token = stored ? access_token_of(*stored) : std::nullopt)
        return *fresh_token;
    return std::unexpected(atlassian_signed_out(atlassian_not_signed_in_text));
}

// Sends one message and returns its "result", or null when the answer has none. A notification
// carries no id, and its answer body is not read.
std::expected<nlohmann::json, AtlassianError> mcp_request(JiraAccount& account, std::string const& method,
    std::optional<nlohmann::json> const& params, bool notification)
{
    std::optional<std::string> session;
    uint64_t id = 0;
    {
        // Number and session id are taken together, then the lock is released before the network
        // call. The counter is raised first, so requests start at 1 above its initial value.
        std::lock_guard lock(account.session_mutex);
        if (!notification)
            id = ++account.session.counter;
        session = account.session.id;
    }
    nlohmann::json message { { "jsonrpc", "2.0" }, { "method", method } };
    if (!notification)
        message["id"] = id;
    if (params)
        message["params"] = *params;
    // With the replace handler, text that is not valid UTF-8 gets substitute characters; by
    // default dump would throw.
    HttpRequest request { "POST", mcp_endpoint(account.hosts),
        { { "Content-Type", "application/json" }, { "Accept", "application/json, text/event-stream" } },
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) };
    auto token = atlassian_access_token(account);
    if (!token)
        return std::unexpected(token.error());
    request.headers.emplace_back("Authorization", "Bearer " + *token);
    request.headers.emplace_back("MCP-Protocol-Version", mcp_protocol_version);
    if (session)
        request.headers.emplace_back("Mcp-Session-Id", *session);

    auto response = send_to_atlassian(account, std::move(request));
    if (!response)
        return std::unexpected(response.error());
    int const status = response->status;
    if (status == 401)
        return std::unexpected(atlassian_signed_out(atlassian_signed_out_text));
    // With a session id sent, 404 means that the server no longer knows the session. Forgetting
    // the id makes call_mcp_tool open a new one on its second attempt. Without a session, 404
    // falls through to the general status error.
    if (status == 404 && session) {
        {
            std::lock_guard lock(account.session_mutex);
            account.session.id.reset();
        }
        return std::unexpected(AtlassianError { atlassian_session_ended_text, std::nullopt, false, true });
    }
    if (status == 429)
        return std::unexpected(atlassian_failure(atlassian_rate_limited_text));
    if (status < 200 || status > 299)
        return std::unexpected(atlassian_status_error(status));
    // The server hands out its session id in a header, normally on the answer to "initialize"; a
    // later successful answer that carries one replaces it. This stands before the return for
    // notifications so that their answers count too.
    if (auto given = header_value(response->headers, "Mcp-Session-Id")) {
        std::lock_guard lock(account.session_mutex);
        account.session.id = std::move(*given);
    }
    if (notification)
        return nlohmann::json(nullptr);

    std::optional<nlohmann::json> answer;
    auto content_type = find_content_type(response->headers);
    // A stream can hold several messages, so the id picks the right one. A plain JSON body is
    // taken as the one answer and its id is not compared.
    if (content_type && is_event_stream(*content_type)) {
        answer = read_event_stream(response->body, id);
    } else {
        auto parsed = shell::parse_bounded_json(response->body);
        if (parsed)
            answer = std::move(*parsed);
    }
    if (!answer)
        return std::unexpected(unexpected_answer_error());
    if (answer->is_object()) {
        auto error = answer->find("error");
        // An "error" that is null or no object is ignored, and the result is looked up as usual.
        if (error != answer->end() && error->is_object()) {
            auto text = first_string_field({ "message" }, *error).value_or("error");
            return std::unexpected(
                atlassian_failure(fmt::format("Atlassian: {}", first_characters(text, message_limit))));
        }
        auto result = answer->find("result");
        if (result != answer->end())
            return *result;
    }
    return nlohmann::json(nullptr);
}

// A reported tool error comes first, then structured content, and last the joined text parts read
// as JSON. Text parts holding {"a": and 1} are therefore read together as one object. A result
// that fits none of these gives the unexpected-answer error.
std::expected<nlohmann::json, AtlassianError> read_tool_result(
    std::string const& tool, nlohmann::json const& result)
{
    std::string text;
    if (result.is_object()) {
        auto content = result.find("content");
        if (content != result.end() && content->is_array()) {
            for (auto const& part : *content) {
                if (first_string_field({ "type" }, part) == "text") {
                    if (auto piece = first_string_field({ "text" }, part))
                        text += *piece;
                }
            }
        }
        auto is_error = result.find("isError");
        if (is_error != result.end() && is_error->is_boolean() && is_error->get<bool>()) {
            return std::unexpected(atlassian_failure(fmt::format("Atlassian could not {}: {}",
                tool == "atlassianUserInfo" ? "say who you are" : "search Jira",
                first_characters(text, message_limit))));
        }
        auto structured = result.find("structuredContent");
        if (structured != result.end() && structured->is_object())
            return *structured;
    }
    auto parsed = shell::parse_bounded_json(text);
    if (!parsed)
        return std::unexpected(unexpected_answer_error());
    return std::move(*parsed);
}

// Makes the handshake when no session is held, then the call itself. If the server gave no session
// id, the handshake is repeated for each call.
std::expected<nlohmann::json, AtlassianError> call_mcp_tool(
    JiraAccount& account, std::string const& tool, nlohmann::json const& arguments)
{
    for (int attempt = 0;; ++attempt) {
        bool held = false;
        {
            std::lock_guard lock(account.session_mutex);
            held = account.session.id.has_value();
        }
        // Starts as a success so that a held session goes straight to the tool call. Each later
        // step runs just when the one before it succeeded, and the first error is kept.
        std::expected<nlohmann::json, AtlassianError> result = nlohmann::json(nullptr);
        if (!held) {
            nlohmann::json const init { { "protocolVersion", mcp_protocol_version },
                { "capabilities", nlohmann::json::object() },
                { "clientInfo", { { "name", "Zelvo" }, { "version", "0.1.0" } } } };
            result = mcp_request(account, "initialize", init, false);
            if (result)
                result = mcp_request(account, "notifications/initialized", std::nullopt, true);
        }
        if (result)
            result = mcp_request(account, "tools/call",
                nlohmann::json { { "name", tool }, { "arguments", arguments } }, false);
        if (!result) {
            // On a lost session the id was already cleared, so the second attempt finds none held
            // and begins with "initialize". A second failure is returned, which keeps the loop to
            // two rounds.
            if (result.error().retry && attempt == 0)
                continue;
            return std::unexpected(result.error());
        }
        // An error that the tool itself reports is returned from here directly and does not lead
        // to another attempt.
        return read_tool_result(tool, *result);
    }
}

} // namespace zelvo
