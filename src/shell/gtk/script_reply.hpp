#pragma once

// The answer channel of one page call: the page's promise resolves with the
// JSON text of the answer (which the page's interface parses) or rejects with
// the error text. A reply dropped unanswered rejects the promise.

#include "shell/page_call.hpp"

#include <webkit2/webkit2.h>

namespace zelvo::shell::gtk {

class ScriptReply {
public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~ScriptReply();
    ScriptReply(ScriptReply const&) = delete;
    ScriptReply& operator=(ScriptReply const&) = delete;

    // UI thread; only the first answer counts.
    void send(PageAnswer answer);

private:
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

} // namespace zelvo::shell::gtk
