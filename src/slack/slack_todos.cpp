#include "slack/slack_todos.hpp"

#include "text/slack_permalink.hpp"

namespace zelvo {

namespace {

std::string next_cursor(nlohmann::json const& answer)
{
    auto metadata = answer.find("response_metadata");
    if (metadata == answer.end())
        return {};
    return slack_text(*metadata, "next_cursor").value_or("");
}

nlohmann::json const& todos_of(nlohmann::json const& answer)
{
    static nlohmann::json const none = nlohmann::json::array();
    auto todos = answer.find("todos");
    return todos != answer.end() && todos->is_array() ? *todos : none;
}

FormPairs page_params(std::string const& status, std::string const& cursor)
{
    FormPairs params { { "status", status }, { "limit", "50" } };
    if (!cursor.empty())
        params.emplace_back("cursor", cursor);
    return params;
}

} // namespace

std::expected<std::vector<nlohmann::json>, SlackError> list_slack_todos(
    SlackAccount& account, std::string const& token, std::string const& status)
{
    std::vector<nlohmann::json> todos;
    std::string cursor;
    do {
        auto answer = call_slack(account, "todos.list", page_params(status, cursor), token);
        if (!answer)
            return std::unexpected(answer.error());
        for (auto const& todo : todos_of(*answer))
            todos.push_back(todo);
        cursor = next_cursor(*answer);
    } while (!cursor.empty() && todos.size() < slack_todo_limit);
    return todos;
}

std::expected<std::vector<std::string>, SlackError> find_completed_todos(
    SlackAccount& account, std::string const& token, std::set<std::string> wanted)
{
    std::vector<std::string> found;
    std::string cursor;
    for (int page = 0; !wanted.empty() && page < slack_completed_pages; ++page) {
        auto answer = call_slack(account, "todos.list", page_params("completed", cursor), token);
        if (!answer)
            return std::unexpected(answer.error());
        for (auto const& todo : todos_of(*answer)) {
            auto id = slack_text(todo, "id");
            if (id && wanted.erase(*id) > 0)
                found.push_back(*id);
        }
        cursor = next_cursor(*answer);
        if (cursor.empty())
            break;
    }
    return found;
}

std::optional<std::string> slack_todo_id(nlohmann::json const& todo)
{
    if (!todo.is_object())
        return std::nullopt;
    auto id = todo.find("id");
    if (id == todo.end())
        return std::nullopt;
    if (id->is_string())
        return id->get<std::string>();
    if (id->is_number_integer())
        return id->dump();
    return std::nullopt;
}

SourceItem slack_todo_item(nlohmann::json const& todo, std::string id)
{
    SourceItem item;
    item.source = "slack";
    item.source_id = std::move(id);
    auto title = slack_text(todo, "title");
    item.title = title && !title->empty() ? *title : "Slack to-do";
    item.group = "tasks";
    if (auto link = slack_text(todo, "permalink")) {
        if (auto permalink = is_slack_permalink(*link)) {
            item.url = *permalink;
            item.open_ref = slack_open_ref(*permalink);
        }
    }
    return item;
}

} // namespace zelvo
