/*
 * Carries a page's call in and its one answer out. read_page_message turns the message text into a
 * command and arguments. PageReply holds the way back: m_target is non-null only while an answer
 * is still owed, so send, assignment and destruction all test it.
 */
#include "shell/page_call.hpp"

#include "shell/app_core.hpp"
#include "shell/bounded_json.hpp"

namespace zelvo::shell {

PageReply::PageReply(AppCore* core, Responder responder)
    : m_target(std::make_unique<Target>(Target { core, std::move(responder) }))
{
}

PageReply& PageReply::operator=(PageReply&& other) noexcept
{
    if (this != &other) {
        // The call this reply still owes is failed before its target is replaced; otherwise that
        // page would wait forever.
        if (m_target)
            send(std::unexpected(std::string(no_answer_text)));
        m_target = std::move(other.m_target);
    }
    return *this;
}

PageReply::~PageReply()
{
    if (m_target)
        send(std::unexpected(std::string(no_answer_text)));
}

void PageReply::send(PageAnswer answer)
{
    if (!m_target)
        return;
    // Taking the target out first makes this the only answer: a second send, or the destructor,
    // then finds null.
    auto target = std::move(m_target);
    if (!target->responder)
        return;
    if (target->core->ui.on_ui_thread()) {
        guard("a page answer", [&] { target->responder(std::move(answer)); });
        return;
    }
    // The implementation's answer always goes out on the UI thread; once the UI
    // has stopped, no page waits any more.
    target->core->ui.post([responder = std::move(target->responder), answer = std::move(answer)]() mutable {
        responder(std::move(answer));
    });
}

std::expected<PageMessage, std::string> read_page_message(std::string_view message)
{
    auto parsed = parse_bounded_json(message);
    if (!parsed) {
        if (parsed.error() == too_deep_text)
            return std::unexpected(parsed.error());
        return std::unexpected(std::string(unreadable_call_text));
    }
    auto command = parsed->find("command");
    // find gives end() on JSON that is not an object, so it may run before the is_object test.
    if (!parsed->is_object() || command == parsed->end() || !command->is_string())
        return std::unexpected(std::string(unreadable_call_text));
    PageMessage read { command->get<std::string>(), nlohmann::json::object() };
    if (auto args = parsed->find("args"); args != parsed->end())
        read.args = std::move(*args);
    return read;
}

} // namespace zelvo::shell
