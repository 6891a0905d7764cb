#pragma once

// A small HTTPS server on 127.0.0.1 for the transport's tests, with a
// certificate authority made for the test run.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo::testing {

// The pairs of a form body or a query, decoded, in their order.
std::vector<std::pair<std::string, std::string>> form_fields(std::string_view body);

// An authority and one server certificate it signed, as PEM files in `folder`.
struct TestCertificates {
    std::filesystem::path authority; // the authority's certificate: the client's CA file
    std::filesystem::path certificate; // for the host names given
    std::filesystem::path key;
};
// The certificate also names `more_hosts`, so that one authority serves several hosts.
TestCertificates make_test_certificates(std::filesystem::path const& folder,
    std::string const& host = "localhost", std::vector<std::string> const& more_hosts = {});

struct ServedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // as sent
    std::string body;

    // The first value of a header, by name in any case; empty when absent.
    std::string header(std::string const& name) const;
};

// What the server does with one request: waits `stall_before`, writes the
// first `stall_after` bytes of `bytes` (all when none), then waits until the
// server stops when it was cut, else goes on with the next request on the
// connection unless `close` is set.
struct ServedReply {
    std::string bytes;
    std::chrono::milliseconds stall_before { 0 };
    std::size_t stall_after { std::string::npos };
    bool close { false };
};

// The head of an answer with a Content-Length, and the body after it.
std::string http_answer(int status, std::string const& body,
    std::vector<std::pair<std::string, std::string>> const& headers = {});

// `text` in the gzip format, as stored (uncompressed) deflate blocks.
std::string gzip_stored(std::string const& text);

class HttpsTestServer {
public:
    using Handler = std::function<ServedReply(ServedRequest const&)>;
    // On 127.0.0.1 at `port`; 0 takes any free one.
    HttpsTestServer(TestCertificates const& certificates, Handler handler, uint16_t port = 0);
    ~HttpsTestServer();
    HttpsTestServer(HttpsTestServer const&) = delete;
    HttpsTestServer& operator=(HttpsTestServer const&) = delete;

    uint16_t port() const;
    // "https://localhost:<port>" followed by `path`.
    std::string url(std::string const& path) const;
    int connections() const;
    std::vector<ServedRequest> requests() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_acceptor;
};

} // namespace zelvo::testing
