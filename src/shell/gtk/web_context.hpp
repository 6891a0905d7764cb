#pragma once

// The one WebKit context that every window's web view belongs to: the
// application's "zelvo" scheme, served from the embedded assets and marked
// secure, and the refusal of downloads. Views are created related to a live
// view, so that all of them share one web process.

#include "os/glib_handles.hpp"
#include "shell/assets.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <webkit2/webkit2.h>

namespace zelvo::shell::gtk {

// Answers whether a download that the given view started may go on.
using DownloadCheck = std::function<bool(WebKitWebView* view, std::string_view url)>;

class WebContext {
public:
    WebContext();
    ~WebContext();
    WebContext(WebContext const&) = delete;
    WebContext& operator=(WebContext const&) = delete;

    // The table stays alive with the application; set before the first view.
    void serve(AssetTable const* assets);
    void set_download_check(DownloadCheck check);

    // A new view with its own content manager, sharing the process of `related`
    // when one is given. The caller owns the floating reference.
    WebKitWebView* new_view(WebKitUserContentManager* content, WebKitWebView* related);

    WebKitWebContext* context() const { return m_context.get(); }

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

    // The settings go before the context they were made for.
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitSettings> m_settings;
    AssetTable const* m_assets { nullptr };
    DownloadCheck m_download_check;
};

} // namespace zelvo::shell::gtk
