/*
 * Carries the answer to one page call back to WebKit. The object holds its own references to the
 * reply and the JavaScript context, and send() empties the reply pointer as it answers. The
 * destructor thus meets either a null pointer or an unanswered reply, which it rejects with a
 * fixed text, directly on the building thread or through an idle callback from another one.
 */
#include "shell/gtk/script_reply.hpp"

#include "os/glib_handles.hpp"

#include <memory>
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

namespace {

void release(WebKitScriptMessageReply* reply)
{
    if (reply) {
        webkit_script_message_reply_return_error_message(reply, no_answer_text);
        webkit_script_message_reply_unref(reply);
    }
}

} // namespace

ScriptReply::~ScriptReply()
{
    if (std::this_thread::get_id() == m_thread) {
        release(m_reply);
        return;
    }
    struct Held {
        WebKitScriptMessageReply* reply;
        GObjectPtr<JSCContext> context;
    };
    g_idle_add(
        [](gpointer data) -> gboolean {
            std::unique_ptr<Held> held(static_cast<Held*>(data));
            release(held->reply);
            return G_SOURCE_REMOVE;
        },
        new Held { m_reply, std::move(m_context) });
}

void ScriptReply::send(PageAnswer answer)
{
    if (!m_reply)
        return;
    WebKitScriptMessageReply* reply = std::exchange(m_reply, nullptr);
    if (answer) {
        // Invalid UTF-8 is replaced instead of making dump() throw: m_reply is already empty here,
        // so after a throw the destructor could not reject the promise.
        std::string text
            = without_nul(answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        GObjectPtr<JSCValue> value(jsc_value_new_string(m_context.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    } else {
        webkit_script_message_reply_return_error_message(reply, without_nul(answer.error()).c_str());
    }
    webkit_script_message_reply_unref(reply);
}

} // namespace zelvo::shell::gtk
