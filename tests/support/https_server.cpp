/*
 * Makes short-lived certificates with OpenSSL and runs a threaded HTTPS server on the loopback
 * that answers with whatever a test's handler returns. The certificates come first, since the
 * server's constructor loads the PEM files written for it. One thread accepts connections and
 * gives each its own thread, which reads a request, records it, calls the handler and writes the
 * reply, until the client leaves, the reply ends the connection or the server stops. These threads
 * share one State, held by shared_ptr.
 */
#include "support/https_server.hpp"

#include "os/unique_fd.hpp"
#include "text/percent_decoding.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <fmt/core.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace zelvo::testing {

namespace {

namespace fs = std::filesystem;

template<typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using SslContext = std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>>;
using Ssl = std::unique_ptr<SSL, Freer<SSL, SSL_free>>;

void require(bool ok, char const* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

// OpenSSL works out some values from the context: "hash" from the subject's public key,
// "keyid:always" from the issuer's own subject key identifier. So `certificate` must have its key,
// and the issuer its identifier, before those values are asked for.
void add_extension(X509* certificate, X509* issuer, int nid, char const* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension made here still has to be freed; -1 appends it.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `name`, signed by the issuer (itself when there is none).
Certificate make_certificate(std::string const& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
    long serial, std::vector<std::string> const& more_names = {})
{
    // The name `a.test` with `b.test` in `more_names` gives "DNS:a.test,DNS:b.test". TLS clients
    // match hosts against this list, so the main name stands here as well as in the CN.
    std::string alt_names = "DNS:" + name;
    for (auto const& more : more_names)
        alt_names += ",DNS:" + more;
    Certificate certificate(X509_new());
    require(certificate != nullptr, "new");
    X509* c = certificate.get();
    // X.509 counts versions from zero: 2 is version 3, the one that can carry extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Valid from an hour ago until a day ahead, so a small difference between clocks does not
    // matter.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
        reinterpret_cast<unsigned char const*>(name.c_str()), -1, -1, 0);
    // A self-signed certificate copies its issuer name from its own subject, which therefore has
    // to be filled in before this point.
    X509* signer = issuer ? issuer : c;
    X509_set_issuer_name(c, X509_get_subject_name(signer));
    add_extension(c, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(c, signer, NID_key_usage, "critical,digitalSignature");
        add_extension(c, signer, NID_ext_key_usage, "serverAuth");
        add_extension(c, signer, NID_subject_alt_name, alt_names.c_str());
        add_extension(c, signer, NID_authority_key_identifier, "keyid:always");
    } else {
        add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above. `issuer` and `issuer_key` go together: both given, or both null for a self-signed
    // certificate.
    require(X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
    return certificate;
}

// Writes the certificate when there is one, else the key, which goes out without a passphrase.
void write_pem(fs::path const& path, X509* certificate, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    require(file != nullptr, "open");
    bool ok = certificate ? PEM_write_X509(file, certificate) == 1
                          : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Closed before the result is checked, so that a failed write does not leave the file open
    // when require throws.
    std::fclose(file);
    require(ok, "write");
}

} // namespace

// `folder` must exist already, as fopen does not create it. The authority's private key is not
// written, so nothing more can be signed by this authority after the return.
TestCertificates make_test_certificates(
    fs::path const& folder, std::string const& host, std::vector<std::string> const& more_hosts)
{
    Key authority_key(EVP_EC_gen("P-256"));
    Key server_key(EVP_EC_gen("P-256"));
    require(authority_key && server_key, "keys");
    auto authority = make_certificate("Zelvo Test Authority", authority_key.get(), nullptr, nullptr, 1);
    auto server
        = make_certificate(host, server_key.get(), authority.get(), authority_key.get(), 2, more_hosts);
    TestCertificates out { folder / "authority.pem", folder / "server.pem", folder / "server.key" };
    write_pem(out.authority, authority.get(), nullptr);
    write_pem(out.certificate, server.get(), nullptr);
    write_pem(out.key, nullptr, server_key.get());
    return out;
}

std::string ServedRequest::header(std::string const& name) const
{
    auto lower = [](std::string text) {
        // The cast to unsigned char matters: std::tolower is undefined for negative values, which
        // a plain char can hold.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (auto const& [key, value] : headers) {
        if (lower(key) == lower(name))
            return value;
    }
    return {};
}

// Status 200 with body "ok" and no headers gives "HTTP/1.1 200 Answer", "Content-Length: 2", an
// empty line and "ok". A Content-Length among `headers` would be sent as a second one.
std::string http_answer(
    int status, std::string const& body, std::vector<std::pair<std::string, std::string>> const& headers)
{
    std::string out = fmt::format("HTTP/1.1 {} Answer\r\nContent-Length: {}\r\n", status, body.size());
    for (auto const& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    return out + "\r\n" + body;
}

// Writes a 10-byte header, the text in blocks of at most 65535 bytes with 5 bytes before each,
// then the CRC-32 and the length. 70000 bytes become blocks of 65535 and 4465, in all 10 + 2 * 5 +
// 70000 + 8 = 70028 bytes.
std::string gzip_stored(std::string const& text)
{
    // One CRC-32 remainder for each byte value, so that the loop over the text takes a whole byte
    // per step.
    std::array<uint32_t, 256> table {};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : text)
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;

    auto le = [](std::string& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    // The length is given because the header holds zero bytes, at which a plain C string would
    // end.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    std::size_t at = 0;
    // The body runs at least once: an empty text still needs one final block, of size 0.
    do {
        std::size_t size = std::min<std::size_t>(65535, text.size() - at);
        out.push_back(at + size == text.size() ? '\x01' : '\x00');
        le(out, static_cast<uint32_t>(size), 2);
        // A stored block repeats its size with the bits inverted: size 5 is written as 05 00, then
        // FA FF.
        le(out, static_cast<uint32_t>(~size & 0xFFFF), 2);
        out.append(text, at, size);
        at += size;
    } while (at < text.size());
    le(out, crc, 4);
    le(out, static_cast<uint32_t>(text.size()), 4);
    return out;
}

// The handler, context, listener and port are set before the acceptor starts and only read
// afterwards, so they need no lock. Each thread holds a shared_ptr to this, which keeps it alive
// while any of them runs.
struct HttpsTestServer::State {
    Handler handler;
    SslContext context;
    UniqueFd listener;
    uint16_t port { 0 };
    std::atomic<bool> stopping { false };

    // Guards the three lists below, which the acceptor, the connection threads and the test's own
    // thread all use.
    mutable std::mutex mutex;
    std::vector<int> open_sockets;
    // Threads of finished connections stay here until the destructor joins them.
    std::vector<std::thread> connections;
    std::vector<ServedRequest> requests;

    // Sleeps up to `wait`, less when the server stops.
    void pause(std::chrono::milliseconds wait) const
    {
        auto until = std::chrono::steady_clock::now() + wait;
        // Sleeps in steps of 5 ms, so that even an hour's wait ends soon after `stopping` is set.
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

namespace {

// Reads one request and leaves the bytes after it in `pending` for the next call on the same
// connection, since one SSL_read may bring the end of one request and the start of another. False
// means the client left, the read failed or the head grew past about 1 MiB.
bool read_request(SSL* ssl, std::string& pending, ServedRequest& request)
{
    char chunk[16384];
    std::size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
        int got = SSL_read(ssl, chunk, sizeof chunk);
        if (got <= 0 || pending.size() > (1u << 20))
            return false;
        pending.append(chunk, static_cast<std::size_t>(got));
    }
    std::string head = pending.substr(0, head_end);
    pending.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the method "GET" and the target
    // "/a".
    auto first = line.find(' '), second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    // `at` stands on the line end before each field, hence the + 2. With no fields `line_end` is
    // npos and the loop is skipped.
    for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
        std::size_t next = head.find("\r\n", at + 2);
        std::string field
            = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        auto colon = field.find(':');
        if (colon != std::string::npos) {
            std::string value = field.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            request.headers.emplace_back(field.substr(0, colon), value);
        }
        at = next;
    }
    std::size_t length
        = request.header("Content-Length").empty() ? 0 : std::stoul(request.header("Content-Length"));
    // Part or all of the body may have arrived with the head, so only the rest is read.
    while (pending.size() < length) {
        int got = SSL_read(ssl, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        pending.append(chunk, static_cast<std::size_t>(got));
    }
    request.body = pending.substr(0, length);
    pending.erase(0, length);
    return true;
}

// SSL_write takes an int length, so longer data goes out in pieces of at most 1 MiB. Empty input
// writes nothing and succeeds.
bool write_all(SSL* ssl, std::string_view bytes)
{
    while (!bytes.empty()) {
        int put
            = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

void serve(std::shared_ptr<HttpsTestServer::State> state, UniqueFd socket)
{
    // Off the list before the descriptor closes, so that its number, used again, is never shut.
    struct Unlisted {
        HttpsTestServer::State& state;
        int fd;
        ~Unlisted()
        {
            std::lock_guard lock(state.mutex);
            std::erase(state.open_sockets, fd);
        }
    } unlisted { *state, socket.get() };
    // Locals are destroyed in reverse order: the SSL object goes first, then the list entry, and
    // the descriptor, a parameter, closes last.
    Ssl ssl(SSL_new(state->context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), socket.get()) != 1 || SSL_accept(ssl.get()) != 1)
        return;
    std::string pending;
    for (;;) {
        ServedRequest request;
        if (!read_request(ssl.get(), pending, request))
            return;
        {
            // Recorded before the handler runs, so a test that has its answer also finds the
            // request in requests().
            std::lock_guard lock(state->mutex);
            state->requests.push_back(request);
        }
        // Called without the lock and from several connection threads at once, so a handler that
        // changes shared data must guard it itself.
        ServedReply reply = state->handler(request);
        state->pause(reply.stall_before);
        // Of 100 bytes with `stall_after` 40, 40 are sent and the connection then hangs. The
        // default npos, or a value equal to the size, cuts nothing.
        bool cut = reply.stall_after < reply.bytes.size();
        if (!write_all(ssl.get(),
                std::string_view(reply.bytes).substr(0, cut ? reply.stall_after : reply.bytes.size())))
            return;
        if (cut) {
            state->pause(std::chrono::hours(1));
            return;
        }
        if (reply.close) {
            SSL_shutdown(ssl.get());
            return;
        }
    }
}

void accept_loop(std::shared_ptr<HttpsTestServer::State> state)
{
    while (!state->stopping) {
        // Waits at most 20 ms at a time, so that the loop notices `stopping` without a client.
        pollfd ready { state->listener.get(), POLLIN, 0 };
        if (::poll(&ready, 1, 20) <= 0)
            continue;
        UniqueFd socket(::accept4(state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket)
            continue;
        // Held over both steps: a connection that ends at once has to wait for the lock, so it
        // cannot take its socket off the list before it is on it.
        std::lock_guard lock(state->mutex);
        state->open_sockets.push_back(socket.get());
        state->connections.emplace_back(serve, state, std::move(socket));
    }
}

} // namespace

HttpsTestServer::HttpsTestServer(TestCertificates const& certificates, Handler handler, uint16_t port)
    : m_state(std::make_shared<State>())
{
    // A client that drops the handshake (an untrusted certificate) must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    m_state->handler = std::move(handler);
    m_state->context.reset(SSL_CTX_new(TLS_server_method()));
    require(m_state->context
            && SSL_CTX_use_certificate_file(
                   m_state->context.get(), certificates.certificate.c_str(), SSL_FILETYPE_PEM)
                == 1
            && SSL_CTX_use_PrivateKey_file(m_state->context.get(), certificates.key.c_str(), SSL_FILETYPE_PEM)
                == 1,
        "server context");
    m_state->listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    // For port 0 the kernel picks the port at bind, and getsockname reads it back into `address`.
    require(m_state->listener
            && ::bind(m_state->listener.get(), reinterpret_cast<sockaddr*>(&address), size) == 0
            && ::listen(m_state->listener.get(), 64) == 0
            && ::getsockname(m_state->listener.get(), reinterpret_cast<sockaddr*>(&address), &size) == 0,
        "listen");
    m_state->port = ntohs(address.sin_port);
    // Started last: the thread needs the finished state, and a throw above leaves no thread to
    // join.
    m_acceptor = std::thread(accept_loop, m_state);
}

HttpsTestServer::~HttpsTestServer()
{
    m_state->stopping = true;
    // Once the acceptor is joined, no new socket or thread can join the lists emptied below.
    m_acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_state->mutex);
        // Wakes every connection that waits for its client.
        for (int socket : m_state->open_sockets)
            ::shutdown(socket, SHUT_RDWR);
        // The threads are joined outside the lock, because each takes it to remove its socket
        // while ending and would otherwise deadlock. A handler that does not return holds up the
        // destructor here.
        connections.swap(m_state->connections);
    }
    for (auto& connection : connections)
        connection.join();
}

uint16_t HttpsTestServer::port() const
{
    return m_state->port;
}

std::string HttpsTestServer::url(std::string const& path) const
{
    return fmt::format("https://localhost:{}{}", m_state->port, path);
}

// Counts every connection accepted so far, including closed ones and those whose handshake failed.
int HttpsTestServer::connections() const
{
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->connections.size());
}

std::vector<ServedRequest> HttpsTestServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<std::pair<std::string, std::string>> form_fields(std::string_view body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    while (!body.empty()) {
        // Split before decoding, so that an encoded '&' or '=' stays part of its value. "a=1&b&c="
        // gives a with "1", and b and c with empty values; a '&' at the end adds no pair.
        auto pair = body.substr(0, body.find('&'));
        auto equals = pair.find('=');
        fields.emplace_back(form_decoded(pair.substr(0, equals)),
            equals == std::string_view::npos ? std::string() : form_decoded(pair.substr(equals + 1)));
        if (pair.size() == body.size())
            break;
        body.remove_prefix(pair.size() + 1);
    }
    return fields;
}

} // namespace zelvo::testing
