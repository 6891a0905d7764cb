/*
 * Turns one Slack method call into either its JSON object or a SlackError. A call passes the rate
 * gate first, then goes out as a form POST, then is judged by status 429 and last by the body's
 * "ok". A 429 with a readable Retry-After closes the gate, so later calls sharing it fail before
 * the transport is used. The gate is the only state kept between calls.
 */
#include "slack/slack_api.hpp"

#include "os/clock.hpp"
#include "store/numbers.hpp"
#include "text/clean.hpp"

#include <charconv>
#include <fmt/format.h>

namespace zelvo {

namespace {

constexpr std::size_t word_limit = 100;

// Retry-After in whole seconds; none for a date or anything else.
std::optional<int64_t> retry_after_ms(HttpResponse const& response)
{
    for (auto const& [name, value] : response.headers) {
        if (name != "retry-after")
            continue;
        int64_t seconds = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // The whole value must be digits: "30" gives 30000, while "30s" and an empty value give
        // none.
        if (error != std::errc() || end != value.data() + value.size() || seconds < 0)
            return std::nullopt;
        // Capped before the multiplication, so a huge count cannot overflow: 7200 becomes 3600,
        // then 3600000.
        return std::min(seconds, slack_longest_pause_ms / 1000) * 1000;
    }
    return std::nullopt;
}

} // namespace

std::expected<nlohmann::json, SlackError> call_slack_api(HttpSend const& http, std::string_view method,
    FormPairs const& params, std::optional<std::string> const& token, SlackRateGate* gate)
{
    if (gate && now_ms() < gate->closed_until.load())
        return std::unexpected(SlackError { slack_rate_limited_text, std::nullopt });

    HttpRequest request;
    request.method = "POST";
    request.url = fmt::format("https://{}/api/{}", slack_web_host, method);
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    if (token)
        request.headers.emplace_back("Authorization", "Bearer " + *token);
    request.body = form_body(params);

    auto response = http ? http(request) : std::unexpected(std::string("network error: no transport"));
    if (!response)
        return std::unexpected(SlackError { slack_unreachable_text, std::nullopt });
    if (response->status == 429) {
        // Without a readable pause the gate stays as it was and only this call fails.
        if (auto pause = retry_after_ms(*response); gate && pause)
            gate->closed_until.store(now_ms() + *pause);
        return std::unexpected(SlackError { slack_rate_limited_text, std::nullopt });
    }

    auto answer = nlohmann::json::parse(response->body, nullptr, false);
    // Null has no members, so an unreadable body ends below as "unknown".
    if (answer.is_discarded())
        answer = nullptr;
    if (answer.is_object()) {
        auto ok = answer.find("ok");
        if (ok != answer.end() && ok->is_boolean() && ok->get<bool>())
            return answer;
    }
    std::string word = slack_text(answer, "error").value_or("unknown");
    // The word is Slack's to choose: it reaches the log and the panel only as one short line.
    return std::unexpected(
        SlackError { fmt::format("Slack {} failed: {}", method, clean_line(word, word_limit)), word });
}

int64_t slack_millis(nlohmann::json const& value)
{
    // Tested first because is_number_integer is also true for unsigned values, which may exceed
    // int64_t.
    if (value.is_number_unsigned())
        return saturating_int64(value.get<double>());
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_float())
        return saturating_int64(value.get<double>());
    return 0;
}

std::optional<std::string> slack_text(nlohmann::json const& object, std::string_view key)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace zelvo
