#include "shell/gtk/script_reply.hpp"

#include <string>

namespace zelvo::shell::gtk {

namespace {

// A C string for WebKit: an embedded NUL would cut the text short.
std::string without_nul(std::string text)
{
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

} // namespace

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : m_reply(webkit_script_message_reply_ref(reply))
    , m_context(JSC_CONTEXT(g_object_ref(context)))
{
}

ScriptReply::~ScriptReply()
{
    if (m_reply) {
        webkit_script_message_reply_return_error_message(m_reply, no_answer_text);
        webkit_script_message_reply_unref(m_reply);
    }
    g_object_unref(m_context);
}

void ScriptReply::send(PageAnswer answer)
{
    if (!m_reply)
        return;
    WebKitScriptMessageReply* reply = std::exchange(m_reply, nullptr);
    if (answer) {
        std::string text
            = without_nul(answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        JSCValue* value = jsc_value_new_string(m_context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(reply, without_nul(answer.error()).c_str());
    }
    webkit_script_message_reply_unref(reply);
}

} // namespace zelvo::shell::gtk
