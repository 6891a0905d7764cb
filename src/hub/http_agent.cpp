#include "hub/http_agent.hpp"

#include <curl/curl.h>
#include <mutex>

namespace zelvo {

std::shared_ptr<HttpAgent> build_http_agent()
{
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_shared<HttpAgent>();
}

} // namespace zelvo
