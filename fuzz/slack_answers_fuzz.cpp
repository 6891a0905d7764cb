// Slack's answers as the Slack source reads them: any body, with any status,
// is an answer or a refusal with a short one-line text, never a crash; the
// to-dos it lists become items whose texts are valid UTF-8; a chat text
// cleans to valid UTF-8 and cuts to its limit.

#include "fuzz_check.hpp"
#include "slack/reply_scan.hpp"
#include "slack/slack_api.hpp"
#include "slack/slack_todos.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto const text = zelvo::fuzz::as_text(data, size);
    uint16_t const status = size > 0 && data[0] % 4 == 0 ? 429 : 200;
    zelvo::HttpSend http = [&](zelvo::HttpRequest const&) -> std::expected<zelvo::HttpResponse, std::string> {
        return zelvo::HttpResponse { status, {}, std::string(text) };
    };
    auto answer = zelvo::call_slack_api(http, "todos.list", {}, "token");
    if (!answer) {
        FUZZ_CHECK(answer.error().message.find('\n') == std::string::npos);
        FUZZ_CHECK(zelvo::is_valid_utf8(answer.error().message));
    } else {
        FUZZ_CHECK(answer->is_object());
        auto todos = answer->find("todos");
        if (todos != answer->end() && todos->is_array()) {
            for (auto const& todo : *todos) {
                if (auto id = zelvo::slack_todo_id(todo)) {
                    auto item = zelvo::slack_todo_item(todo, *id);
                    FUZZ_CHECK(!item.title.empty());
                    FUZZ_CHECK(!item.url || item.url->starts_with("https://"));
                    (void)nlohmann::json(item.title).dump();
                }
                (void)zelvo::is_person_message(todo);
            }
        }
    }
    zelvo::SlackNames names { { "U1", { "you", std::nullopt, false } } };
    auto cleaned = zelvo::clean_slack_message(std::string(text), names);
    FUZZ_CHECK(zelvo::is_valid_utf8(cleaned));
    auto cut = zelvo::cut_with_ellipsis(cleaned, 90);
    FUZZ_CHECK(zelvo::is_valid_utf8(cut));
    return 0;
}
