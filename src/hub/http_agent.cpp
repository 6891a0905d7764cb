/*
 * Builds the agent that HTTP calls share and manages the libcurl objects it owns. Calls on
 * different threads use one share for DNS and TLS session data, and libcurl guards it through the
 * lock callbacks, which find their mutex by way of the agent pointer.
 */
#include "hub/http_agent.hpp"

namespace zelvo {

void CurlEasyFree::operator()(CURL* handle) const
{
    curl_easy_cleanup(handle);
}

void CurlShareFree::operator()(CURLSH* share) const
{
    curl_share_cleanup(share);
}

namespace {

std::mutex& share_lock(void* agent, curl_lock_data data)
{
    auto* self = static_cast<HttpAgent*>(agent);
    // Maps each kind of data to a fixed mutex, so lock and unlock agree; the remainder keeps the
    // index inside the array.
    auto index = static_cast<std::size_t>(data) % std::size(self->share_locks);
    return self->share_locks[index];
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* agent)
{
    share_lock(agent, data).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* agent)
{
    share_lock(agent, data).unlock();
}

} // namespace

HttpAgent::~HttpAgent()
{
    // The easy handles leave the share before it goes.
    idle.clear();
}

std::shared_ptr<HttpAgent> build_http_agent(HttpAgentConfig config)
{
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto agent = std::make_shared<HttpAgent>();
    agent->config = std::move(config);
    agent->share.reset(curl_share_init());
    // Without a share the agent still works, and each handle then keeps its own caches.
    if (agent->share) {
        curl_share_setopt(agent->share.get(), CURLSHOPT_LOCKFUNC, lock_share);
        curl_share_setopt(agent->share.get(), CURLSHOPT_UNLOCKFUNC, unlock_share);
        // The share keeps this plain pointer, so the agent must stay at its address for as long as
        // the share lives.
        curl_share_setopt(agent->share.get(), CURLSHOPT_USERDATA, agent.get());
        curl_share_setopt(agent->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(agent->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return agent;
}

} // namespace zelvo
