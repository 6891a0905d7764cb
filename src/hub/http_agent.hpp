#pragma once

// The one HTTP client of the process, shared by the sources that talk to web
// services. Its settings are fixed: HTTPS only, no redirect followed (a
// redirect is an answer), every status an answer, gzip asked for and decoded,
// and one 30-second limit on each whole call.

#include <chrono>
#include <cstddef>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelvo {

struct HttpAgentConfig {
    std::string user_agent { "Zelvo" };
    std::string protocols { "https" }; // the only scheme a URL may have
    long max_redirects { 0 };
    std::chrono::milliseconds timeout { std::chrono::seconds(30) }; // the whole call, body included
    std::string accept_encoding { "gzip" };
    std::size_t body_limit { 33554432 }; // longer bodies read as the empty text
    // The certificate authorities to trust; empty means the system's bundle.
    // Only tests that bring their own authority set it.
    std::string ca_file;
};

struct CurlEasyFree {
    void operator()(CURL* handle) const;
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;

struct CurlShareFree {
    void operator()(CURLSH* share) const;
};
using CurlShare = std::unique_ptr<CURLSH, CurlShareFree>;

// Calls share the DNS and TLS session caches; each idle easy handle keeps its
// own live connections, so taking one from the pool reuses them. A handle is
// used by one call at a time, which is what libcurl asks of threads.
struct HttpAgent {
    HttpAgentConfig config;

    // Locks for the share, one per kind of data it holds.
    std::mutex share_locks[8];
    CurlShare share;

    std::mutex idle_mutex;
    std::vector<CurlEasy> idle; // at most idle_limit handles
    std::size_t idle_limit { 8 };

    ~HttpAgent();
};

// The agent with the fixed settings. The first call sets libcurl up for the
// process, so it must come before any thread that uses the network exists.
std::shared_ptr<HttpAgent> build_http_agent(HttpAgentConfig config = {});

} // namespace zelvo
