/*
 * Sends one request through a pooled libcurl handle and turns the outcome into a response or an
 * error text. http_send builds the header list, takes a handle, points it at an Exchange on its
 * stack and performs the call, while the two callbacks fill that Exchange with the head and the
 * body. The handle goes back to the pool before the result is judged. An ordinary call that got a
 * whole head is answered even if its body failed; a call with a download limit needs the whole
 * body.
 */
#include "hub/http_transport.hpp"

#include "os/lock_rules.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <string_view>

namespace zelvo {

namespace {

struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

std::unexpected<std::string> network_error(std::string_view description)
{
    return std::unexpected("network error: " + std::string(description));
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Tab and the printable ASCII range pass; other control characters and bytes beyond ASCII fail.
bool is_visible_ascii(std::string_view value)
{
    return std::all_of(
        value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// Changes A to Z only and ignores the locale, so header names compare the same on every system.
std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// What the two callbacks gather of one call.
struct Exchange {
    std::size_t body_limit { 0 };
    uint16_t status { 0 };
    HeaderPairs headers; // in arrival order
    bool head_done { false }; // the final (not 1xx) head arrived whole
    std::string body;
    bool body_too_long { false };
};

// Takes one header line at a time. A status line starts a new head, a blank line ends it, and in
// between come fields or continuations of the last one.
void take_header_line(Exchange& exchange, std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new head: an interim 1xx one is forgotten when the next begins.
        exchange.headers.clear();
        exchange.head_done = false;
        exchange.status = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            unsigned code = 0;
            // For "HTTP/1.1 200 OK" the three characters after the first space are "200". Anything
            // but three digits, or a shorter run of digits, must parse to its end, or the status
            // stays 0.
            auto digits = line.substr(space + 1, 3);
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
            if (error == std::errc() && end == digits.data() + digits.size() && code <= 999)
                exchange.status = static_cast<uint16_t>(code);
        }
        return;
    }
    if (exchange.head_done)
        return; // trailers after a chunked body
    if (line.empty()) {
        // The blank line after an interim head such as 103 leaves this false, so the final head is
        // still awaited.
        exchange.head_done = exchange.status >= 200;
        return;
    }
    if (is_blank(line.front())) {
        // An obsolete folded line continues the value before it.
        if (!exchange.headers.empty())
            exchange.headers.back().second += " " + std::string(trim_blanks(line));
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    // Names are stored in lower case, which lets grouped compare them directly.
    exchange.headers.emplace_back(
        lower_ascii(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1))));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    // Returning any other count than the one received would make libcurl fail the transfer.
    take_header_line(*static_cast<Exchange*>(user), std::string_view(data, size * count));
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t const bytes = size * count;
    // The body never outgrows the limit, so the subtraction cannot wrap, whereas adding the sizes
    // could. With a limit of 10 and 8 bytes held, 2 more fit and 3 stop the call.
    if (bytes > exchange.body_limit - exchange.body.size()) {
        exchange.body_too_long = true;
        return 0; // libcurl stops the transfer
    }
    exchange.body.append(data, bytes);
    return bytes;
}

// One pair per value, each name's values together, names in the order they first came.
HeaderPairs grouped(HeaderPairs const& arrived)
{
    HeaderPairs out;
    out.reserve(arrived.size());
    std::vector<bool> taken(arrived.size(), false);
    // Each name not yet taken pulls its later values forward: a=1, b=2, a=3 comes out as a=1, a=3,
    // b=2.
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        if (taken[i])
            continue;
        for (std::size_t j = i; j < arrived.size(); ++j) {
            if (taken[j] || arrived[j].first != arrived[i].first)
                continue;
            taken[j] = true;
            // A value with other bytes becomes empty, but its pair stays, so the header still
            // shows as present.
            std::string value = is_visible_ascii(arrived[j].second) ? arrived[j].second : std::string();
            out.emplace_back(arrived[j].first, std::move(value));
        }
    }
    return out;
}

bool is_header_name(std::string_view name)
{
    // Blanks, colons and control characters are refused; bytes beyond ASCII fail too, whether char
    // is signed or not.
    return !name.empty()
        && std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7f && c != ':'; });
}

bool is_header_value(std::string_view value)
{
    // The explicit length of 3 keeps the zero byte in the set; without it the text would end
    // before that byte.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The request's header lines, plus the two blank ones that stop libcurl from
// adding a header of its own that the caller did not ask for.
std::expected<CurlList, std::string> header_list(HttpRequest const& request, bool post)
{
    CurlList list;
    bool content_type = false;
    auto add = [&list](std::string const& line) {
        // On failure libcurl returns null and leaves the old list as it was, still owned by
        // `list`. On success the returned head covers the old nodes, so ownership is released
        // before the reset to avoid freeing them.
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown)
            return false;
        (void)list.release();
        list.reset(grown);
        return true;
    };
    for (auto const& [name, value] : request.headers) {
        // A line break would let a value smuggle in headers of its own.
        if (!is_header_name(name) || !is_header_value(value))
            return network_error("invalid request header");
        content_type = content_type || lower_ascii(name) == "content-type";
        // libcurl drops a header written "Name:"; "Name;" sends it with an empty value.
        if (!add(trim_blanks(value).empty() ? name + ";" : name + ": " + value))
            return network_error("out of memory");
    }
    // A name with nothing after the colon tells libcurl to leave out its own header: the Expect it
    // may add to a larger POST, and the form content type it gives a POST by default.
    if (!add("Expect:") || (post && !content_type && !add("Content-Type:")))
        return network_error("out of memory");
    return list;
}

CurlEasy take_handle(HttpAgent& agent)
{
    {
        std::lock_guard lock(agent.idle_mutex);
        if (!agent.idle.empty()) {
            CurlEasy handle = std::move(agent.idle.back());
            agent.idle.pop_back();
            // Clears the options of the previous call but keeps the live connections, which are
            // the point of the pool.
            curl_easy_reset(handle.get());
            return handle;
        }
    }
    return CurlEasy(curl_easy_init());
}

void give_back(HttpAgent& agent, CurlEasy handle)
{
    std::lock_guard lock(agent.idle_mutex);
    // When the pool is full the handle is freed on return, and its connections close with it.
    if (agent.idle.size() < agent.idle_limit)
        agent.idle.push_back(std::move(handle));
}

} // namespace

std::expected<HttpResponse, std::string> http_send(HttpAgent& agent, HttpRequest const& request)
{
    check_may_wait("an HTTP call");
    bool const post = request.method == "POST" && request.body.has_value();
    auto headers = header_list(request, post);
    if (!headers)
        return std::unexpected(headers.error());

    CurlEasy handle = take_handle(agent);
    if (!handle)
        return network_error("cannot start a request");
    CURL* curl = handle.get();
    HttpAgentConfig const& config = agent.config;
    Exchange exchange;
    // A request's own download limit replaces the agent's, and also selects the stricter handling
    // of the body at the end.
    exchange.body_limit = request.download_limit.value_or(config.body_limit);
    // Starts zeroed, so an empty text later means libcurl wrote no details and its general message
    // for the code is used.
    char description[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, description);
    // Keeps libcurl from using signals for time-outs, which would not suit a process with many
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (agent.share)
        curl_easy_setopt(curl, CURLOPT_SHARE, agent.share.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, config.protocols.c_str());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, config.protocols.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, config.max_redirects);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(config.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, config.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, config.accept_encoding.c_str());
    if (!config.ca_file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, config.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The explicit size lets a body hold zero bytes. libcurl does not copy the data, so the
        // request must outlive the transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    // A refused URL skips the transfer and, with no head received, ends as a network error below.
    CURLcode result = curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    if (result == CURLE_OK)
        result = curl_easy_perform(curl);
    // The handle keeps pointers to this call's buffers until they are cleared.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    give_back(agent, std::move(handle));

    // Once the head is whole, a failure concerns the body alone and is left to the checks below.
    if (result != CURLE_OK && !exchange.head_done)
        return network_error(description[0] ? description : curl_easy_strerror(result));

    // Tested before the general failure, because stopping in on_body also makes the transfer fail
    // and would otherwise read as a download cut short.
    if (request.download_limit && exchange.body_too_long)
        return network_error(fmt::format("the download is larger than {} bytes", *request.download_limit));
    if (request.download_limit && result != CURLE_OK)
        return network_error("the download was cut short");

    HttpResponse response;
    response.status = exchange.status;
    response.headers = grouped(exchange.headers);
    // Downloads are handed over as raw bytes, with no UTF-8 check, since they need not be text.
    if (request.download_limit) {
        response.body = std::move(exchange.body);
        return response;
    }
    // A body cut short, too long or not UTF-8 reads as the empty text.
    if (result == CURLE_OK && is_valid_utf8(exchange.body))
        response.body = std::move(exchange.body);
    return response;
}

HttpSend http_transport(std::shared_ptr<HttpAgent> agent)
{
    // The returned function shares ownership of the agent, which therefore lives at least as long
    // as any copy of that function.
    return [agent = std::move(agent)](HttpRequest const& request) { return http_send(*agent, request); };
}

} // namespace zelvo
