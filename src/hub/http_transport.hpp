#pragma once

// Every HTTPS call of the sources goes through http_send over the one shared
// agent. Any answer of the server, whatever its status, is a response; only a
// failure to get an answer is an error.

#include "hub/http_agent.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method; // "GET" or "POST"
    std::string url;
    HeaderPairs headers; // sent in this order
    std::optional<std::string> body;
    // A download: the body is the bytes as they came, at most this many, and a
    // body cut short or longer is an error rather than the empty text.
    std::optional<std::size_t> download_limit {};
};

struct HttpResponse {
    uint16_t status { 0 };
    // Names in lower case, one pair per value, grouped by name in the order the
    // names first came. A value that is not visible ASCII and tabs is empty.
    HeaderPairs headers;
    // UTF-8, decoded from gzip; empty when it could not be read whole. For a
    // download, the bytes whole.
    std::string body;
};

// Blocks until the call ends; any number may run at once. The error is
// "network error: " and the client's description of the failure; for a
// download also "the download was cut short" or "the download is larger than
// {} bytes".
[[nodiscard]] std::expected<HttpResponse, std::string> http_send(
    HttpAgent& agent, HttpRequest const& request);

// What the sources hold: http_send over one agent, never the agent itself.
using HttpSend = std::function<std::expected<HttpResponse, std::string>(HttpRequest const&)>;
HttpSend http_transport(std::shared_ptr<HttpAgent> agent);

} // namespace zelvo
