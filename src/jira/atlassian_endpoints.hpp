#pragma once

// The OAuth conversation with the tracker vendor that sign-in, token refresh
// and sign-out share. Every request goes through `send_to_atlassian`, which
// lets it reach only the installation's two Atlassian hosts over https on the
// default port; the endpoints are discovered once (RFC 9728, then RFC 8414)
// and kept for the run.
//
// The vault entry "jira": {accessToken, refreshToken, expiresAt (Unix ms),
// clientId, accountId, name}. The entry "jira-client": {clientId, redirect},
// the client that dynamic registration made for this installation.

#include "jira/atlassian_error.hpp"
#include "jira/jira_account.hpp"
#include "jira/json_fields.hpp"
#include "text/form_encoding.hpp"

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// An error word from Atlassian is quoted in a message up to this many characters.
inline constexpr std::size_t atlassian_error_word_limit = 60;

// The URL in its normalised form when it is https on the default port and on
// one of the two hosts; IP addresses never match.
[[nodiscard]] std::expected<std::string, AtlassianError> check_atlassian_address(
    AtlassianHosts const& hosts, std::string_view url);

// One exchange with the vendor, after the address check; any status is an answer.
[[nodiscard]] std::expected<HttpResponse, AtlassianError> send_to_atlassian(
    JiraAccount& account, HttpRequest request);

// A GET of a JSON document; a body that is not JSON reads as null.
[[nodiscard]] std::expected<nlohmann::json, AtlassianError> get_json_document(
    JiraAccount& account, std::string const& url);

// The authorization server's metadata with its endpoints checked and
// normalised; found once, then the stored copy.
[[nodiscard]] std::expected<nlohmann::json, AtlassianError> discover_atlassian_endpoints(
    JiraAccount& account);

// The form POST to the token endpoint; the answer whole when it carries an
// access token, else a refusal with the server's error word as its code.
[[nodiscard]] std::expected<nlohmann::json, AtlassianError> post_token_form(
    JiraAccount& account, nlohmann::json const& endpoints, FormPairs const& pairs);

// Merges a token answer and the extra members into the entry "jira" under
// the vault's lock; the error is the vault write's text.
[[nodiscard]] std::expected<void, AtlassianError> save_atlassian_token(
    TokenVault& vault, nlohmann::json const& answer, nlohmann::json const& extra);

// The readers of the vendor's answers, apart from the exchanges.

// The first authorization server the protected-resource metadata names; empty when none.
std::string authorization_server_issuer(nlohmann::json const& metadata);

// Where the authorization server's metadata is looked for, in order.
std::vector<std::string> authorization_metadata_urls(std::string const& normalised_issuer);

// The metadata with its endpoint members checked and normalised.
[[nodiscard]] std::expected<nlohmann::json, AtlassianError> checked_endpoints(
    AtlassianHosts const& hosts, nlohmann::json metadata);

// The token endpoint's answer to one POST.
[[nodiscard]] std::expected<nlohmann::json, AtlassianError> read_token_answer(
    int status, std::string_view body);

} // namespace zelvo
