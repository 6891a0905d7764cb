#pragma once

// The answer channel of one page call: the page's promise resolves with the
// JSON text of the answer (which the page's interface parses) or rejects with
// the error text. A reply dropped unanswered rejects the promise.

#include "os/glib_handles.hpp"
#include "shell/page_call.hpp"

#include <thread>
#include <webkit2/webkit2.h>

namespace zelvo::shell::gtk {

class ScriptReply {
public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
    // Off the UI thread (a reply dropped while the loop ends) the WebKit objects
    // are handed to the main context rather than touched.
    ~ScriptReply();
    ScriptReply(ScriptReply const&) = delete;
    ScriptReply& operator=(ScriptReply const&) = delete;

    // UI thread; only the first answer counts.
    void send(PageAnswer answer);

private:
    WebKitScriptMessageReply* m_reply;
    // Let go after the reply is answered: the unanswered reply still uses it.
    GObjectPtr<JSCContext> m_context;
    std::thread::id m_thread { std::this_thread::get_id() };
};

} // namespace zelvo::shell::gtk
