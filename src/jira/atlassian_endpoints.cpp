/*
 * Finds the OAuth endpoints, posts token requests and stores the tokens they bring. Discovery asks
 * the MCP host for its authorization server, reads that server's metadata, checks each endpoint it
 * uses and caches the result in the account's state. Token forms then go to the discovered token
 * endpoint, and a good answer is merged into the vault entry. Addresses that come from outside
 * pass through check_atlassian_address before they are used, and the two account locks are
 * released while a request runs.
 */
#include "jira/atlassian_endpoints.hpp"

#include "os/clock.hpp"
#include "text/https_url.hpp"
#include "text/plain_text.hpp"
#include "text/url_parts.hpp"

#include <fmt/format.h>
#include <limits>

namespace zelvo {

namespace {

// Used when a token answer gives no usable lifetime; in seconds, like expires_in.
constexpr int64_t default_token_seconds = 3600;

bool is_success(int status)
{
    return status >= 200 && status <= 299;
}

bool looks_like_ip_address(std::string_view host)
{
    if (host.starts_with('['))
        return true;
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

} // namespace

std::string mcp_endpoint(AtlassianHosts const& hosts)
{
    return "https://" + hosts.mcp_host + mcp_path;
}

void drop_mcp_session(JiraAccount& account)
{
    std::lock_guard lock(account.session_mutex);
    // The id and the request counter are reset together, so numbering starts over with the next
    // session.
    account.session = {};
}

std::expected<std::string, AtlassianError> check_atlassian_address(
    AtlassianHosts const& hosts, std::string_view url)
{
    auto refused = std::unexpected(atlassian_failure(atlassian_untrusted_text));
    auto normalised = parse_https_url(url);
    if (!normalised)
        return refused;
    auto parts = split_url(*normalised);
    if (!parts || parts->scheme != "https" || parts->host.empty())
        return refused;
    // The serialisation keeps a port only when it is not the default one.
    auto authority = std::string_view(*normalised).substr(std::string_view("https://").size());
    // The authority ends at the first slash, question mark or hash. Anything beside the host, such
    // as the port in "h.example:8443", makes it differ from the host and is refused.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority != parts->host || looks_like_ip_address(parts->host))
        return refused;
    // The match is exact, so a subdomain of an allowed host is refused too.
    if (parts->host != hosts.mcp_host && parts->host != hosts.auth_host)
        return refused;
    return std::move(*normalised);
}

std::expected<HttpResponse, AtlassianError> send_to_atlassian(JiraAccount& account, HttpRequest request)
{
    auto url = check_atlassian_address(account.hosts, request.url);
    if (!url)
        return std::unexpected(url.error());
    // The normalised form replaces the caller's text, so the address that is requested is the very
    // one that was checked.
    request.url = std::move(*url);
    auto response = account.http(request);
    // The transport's own error is dropped for one fixed text, which is what the user gets to see.
    if (!response)
        return std::unexpected(atlassian_failure(atlassian_unreachable_text));
    return std::move(*response);
}

std::expected<nlohmann::json, AtlassianError> get_json_document(JiraAccount& account, std::string const& url)
{
    auto response = send_to_atlassian(account, HttpRequest { "GET", url, {}, std::nullopt });
    if (!response)
        return std::unexpected(response.error());
    // Only 200 to 299 passes; a redirect such as 302 is reported as an error status here.
    if (!is_success(response->status))
        return std::unexpected(atlassian_status_error(response->status));
    return outside_json(response->body);
}

std::string authorization_server_issuer(nlohmann::json const& metadata)
{
    if (!metadata.is_object())
        return {};
    auto servers = metadata.find("authorization_servers");
    if (servers == metadata.end() || !servers->is_array() || servers->empty()
        || !servers->front().is_string())
        return {};
    return servers->front().get<std::string>();
}

std::vector<std::string> authorization_metadata_urls(std::string const& normalised_issuer)
{
    auto parts = split_url(normalised_issuer);
    if (!parts)
        return {};
    std::string const origin = fmt::format("https://{}", parts->host);
    std::string_view path = parts->path;
    // Trailing slashes go first, so that no double slash arises. For the path "/tenant/" the first
    // address ends in "/.well-known/oauth-authorization-server/tenant" and the second in
    // "/tenant/.well-known/oauth-authorization-server". With an empty path both are the same.
    while (path.ends_with('/'))
        path.remove_suffix(1);
    return { fmt::format("{}/.well-known/oauth-authorization-server{}", origin, path),
        fmt::format("{}{}/.well-known/oauth-authorization-server", origin, path) };
}

std::expected<nlohmann::json, AtlassianError> checked_endpoints(
    AtlassianHosts const& hosts, nlohmann::json metadata)
{
    auto check = [&](char const* key, bool required) -> std::expected<void, AtlassianError> {
        auto value = first_string_field({ key }, metadata);
        if (!value && !required)
            return {};
        // A missing required endpoint goes to the check as an empty text and is refused there, so
        // it yields the same error as a foreign host.
        auto url = check_atlassian_address(hosts, value.value_or(""));
        if (!url)
            return std::unexpected(url.error());
        // The checked form is written back into the metadata, so later users of the endpoints read
        // the normalised address.
        metadata[key] = std::move(*url);
        return {};
    };
    for (auto const* key : { "authorization_endpoint", "token_endpoint", "registration_endpoint" }) {
        if (auto checked = check(key, true); !checked)
            return std::unexpected(checked.error());
    }
    // The server may leave out revocation, but an address it does give must pass the same check.
    if (auto checked = check("revocation_endpoint", false); !checked)
        return std::unexpected(checked.error());
    return metadata;
}

std::expected<nlohmann::json, AtlassianError> discover_atlassian_endpoints(JiraAccount& account)
{
    {
        // The lock covers only the look at the cache. Two threads may therefore both run the
        // discovery, and the later one simply stores its result over the first.
        std::lock_guard lock(account.state_mutex);
        if (account.state.endpoints)
            return *account.state.endpoints;
    }
    auto resource = get_json_document(account,
        fmt::format("https://{}/.well-known/oauth-protected-resource{}", account.hosts.mcp_host, mcp_path));
    if (!resource)
        return std::unexpected(resource.error());
    auto issuer = check_atlassian_address(account.hosts, authorization_server_issuer(*resource));
    if (!issuer)
        return std::unexpected(issuer.error());
    auto const urls = authorization_metadata_urls(*issuer);
    // The list is empty when the issuer could not be split, so this test must come before the
    // indexing below.
    if (urls.size() != 2)
        return std::unexpected(atlassian_failure(atlassian_untrusted_text));
    auto metadata = get_json_document(account, urls[0]);
    // The second place is tried after any error from the first, and its error is then the one
    // reported. A successful answer that is not JSON counts as found, does not lead here and fails
    // in the endpoint check.
    if (!metadata)
        metadata = get_json_document(account, urls[1]);
    if (!metadata)
        return std::unexpected(metadata.error());
    auto endpoints = checked_endpoints(account.hosts, std::move(*metadata));
    if (!endpoints)
        return std::unexpected(endpoints.error());
    std::lock_guard lock(account.state_mutex);
    // Stored only after every check passed, so a failed discovery leaves no trace and the next
    // call tries again.
    account.state.endpoints = *endpoints;
    return std::move(*endpoints);
}

std::expected<nlohmann::json, AtlassianError> read_token_answer(int status, std::string_view body)
{
    auto answer = outside_json(body);
    // A success status alone is not enough: an answer of 200 without an access token is a refusal
    // as well.
    if (is_success(status) && first_string_field({ "access_token" }, answer))
        return answer;
    auto word = first_string_field({ "error" }, answer);
    AtlassianError refusal = atlassian_failure(fmt::format("Atlassian sign-in failed{}",
        word ? fmt::format(" ({})", first_characters(*word, atlassian_error_word_limit)) : ""));
    // The message quotes a shortened word, but the code keeps it whole, because
    // atlassian_token_error compares it with exact words. It is moved only after the message was
    // built from it.
    refusal.code = std::move(word);
    return std::unexpected(std::move(refusal));
}

std::expected<nlohmann::json, AtlassianError> post_token_form(
    JiraAccount& account, nlohmann::json const& endpoints, FormPairs const& pairs)
{
    // If the endpoint is missing, the address is empty and the check in send_to_atlassian stops
    // the request before the form is sent.
    HttpRequest request { "POST", first_string_field({ "token_endpoint" }, endpoints).value_or(""),
        { { "Content-Type", "application/x-www-form-urlencoded" }, { "Accept", "application/json" } },
        form_body(pairs) };
    auto response = send_to_atlassian(account, std::move(request));
    if (!response)
        return std::unexpected(response.error());
    return read_token_answer(response->status, response->body);
}

std::expected<void, AtlassianError> save_atlassian_token(
    TokenVault& vault, nlohmann::json const& answer, nlohmann::json const& extra)
{
    // One lock spans reading, merging and writing, so no other change to the entry can fall in
    // between. This is why write_vault is called directly and not through set_vault_entry, which
    // takes the same lock.
    std::lock_guard lock(vault.mutex);
    auto present = vault.entries.find(jira_vault_key);
    nlohmann::json entry = present != vault.entries.end() && !present->second.is_null()
        ? present->second
        : nlohmann::json::object();
    // The extra members go in first, so the token fields set further down win over members of the
    // same name.
    if (entry.is_object() && extra.is_object()) {
        for (auto const& [name, value] : extra.items())
            entry[name] = value;
    }
    if (!entry.is_object())
        entry = nlohmann::json::object(); // a stored entry of another type holds nothing to keep
    auto member = [&](char const* key) -> nlohmann::json {
        if (!answer.is_object())
            return nullptr;
        auto found = answer.find(key);
        return found == answer.end() ? nlohmann::json(nullptr) : *found;
    };
    entry["accessToken"] = member("access_token");
    // A token answer may omit the refresh token; the stored one is then kept, as it stays the only
    // means to refresh again.
    if (auto refresh = member("refresh_token"); refresh.is_string())
        entry["refreshToken"] = std::move(refresh);
    int64_t const seconds = cut_json_number(member("expires_in")).value_or(default_token_seconds);
    int64_t millis = 0;
    // The lifetime comes from outside, so both sums are clamped, not left to overflow. 3600
    // seconds become 3,600,000 ms, while 9,223,372,036,854,776 seconds would pass the int64_t
    // limit and become its maximum.
    if (__builtin_mul_overflow(seconds, int64_t(1000), &millis))
        millis = seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    int64_t expires_at = 0;
    if (__builtin_add_overflow(now_ms(), millis, &expires_at))
        expires_at = millis < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    entry["expiresAt"] = expires_at;
    // The entry changes in memory before the write, so the new token is usable in this run even if
    // the file could not be written.
    vault.entries[jira_vault_key] = std::move(entry);
    auto written = write_vault(vault);
    if (!written)
        return std::unexpected(atlassian_failure(written.error()));
    return {};
}

} // namespace zelvo
