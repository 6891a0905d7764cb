#pragma once

// The one HTTP client of the process, shared by the sources that talk to web
// services. Its settings are fixed: HTTPS only, no redirect followed (a
// redirect is an answer), every status an answer, gzip asked for and decoded,
// and one 30-second limit on each whole call.

#include <chrono>
#include <memory>
#include <string>

namespace zelvo {

struct HttpAgentConfig {
    std::string user_agent { "Zelvo" };
    std::string protocols { "https" }; // the only scheme a URL may have
    long max_redirects { 0 };
    std::chrono::milliseconds timeout { std::chrono::seconds(30) }; // the whole call, body included
    std::string accept_encoding { "gzip" };
};

struct HttpAgent {
    HttpAgentConfig config;
};

// The agent with the fixed settings. The first call sets libcurl up for the
// process, so it must come before any thread that uses the network exists.
std::shared_ptr<HttpAgent> build_http_agent();

} // namespace zelvo
