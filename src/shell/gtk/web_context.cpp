/*
 * Sets up the WebKit context and settings that views share, and answers the app scheme from an
 * asset table in memory. A request goes through on_scheme_request(), which looks the URI up, wraps
 * the bytes in a stream and adds a content policy made for that asset. Downloads go through
 * on_download_started(), which cancels them unless the installed check agrees. Both callbacks
 * receive this object as a plain pointer and read the table and the check at the time of the call,
 * so these can be set after construction.
 */
#include "shell/gtk/web_context.hpp"

#include "os/glib_handles.hpp"
#include "shell/access.hpp"
#include "shell/gtk/page_policy.hpp"

#include <libsoup/soup.h>
#include <string>

namespace zelvo::shell::gtk {

WebContext::WebContext()
    : m_context(webkit_web_context_new())
    , m_settings(webkit_settings_new())
{
    // A handful of local pages: no disk cache, no prefetching of other documents.
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(
        m_context.get(), scheme.c_str(), &WebContext::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    // Gives pages of the scheme the standing of a secure origin, as https pages have.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    g_signal_connect(m_context.get(), "download-started", G_CALLBACK(&WebContext::on_download_started), this);

    webkit_settings_set_enable_developer_extras(m_settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(m_settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(m_settings.get(), FALSE);
    webkit_settings_set_enable_page_cache(m_settings.get(), FALSE);
}

WebContext::~WebContext()
{
    // The context is reference counted and may live on elsewhere, so the download handler must be
    // detached before its pointer to this object goes stale.
    g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

// Keeps the pointer, not a copy: the table must outlive its use here. With null, each request is
// answered with "Not found".
void WebContext::serve(AssetTable const* assets)
{
    m_assets = assets;
}

void WebContext::set_download_check(DownloadCheck check)
{
    m_download_check = std::move(check);
}

WebKitWebView* WebContext::new_view(WebKitUserContentManager* content, WebKitWebView* related)
{
    // A related view takes the context and web process of the view it names.
    GObject* view = related
        ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
            "user-content-manager", content, "settings", m_settings.get(), nullptr))
        : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
            "user-content-manager", content, "settings", m_settings.get(), nullptr));
    // A new widget carries GTK's floating reference, which the container or caller that takes the
    // view has to sink.
    return WEBKIT_WEB_VIEW(view);
}

void WebContext::on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* self = static_cast<WebContext*>(data);
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    std::expected<ServedAsset, std::string> served = std::unexpected(std::string("Not found"));
    if (self->m_assets && uri)
        served = serve_asset(*self->m_assets, uri);
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Must come before the move below, as the policy is worked out from the bytes.
    std::string policy = response_policy(served->mime, served->bytes);
    auto* body = new std::string(std::move(served->bytes));
    // The bytes are not copied: the GBytes points into the string and deletes it when the last
    // reference goes, which may be after this function returns, while WebKit still reads the
    // stream.
    GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> owned_response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    WebKitURISchemeResponse* response = owned_response.get();
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->mime.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    // Makes WebKit go by the declared type instead of guessing one from the content.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void WebContext::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    auto* self = static_cast<WebContext*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    WebKitWebView* view = webkit_download_get_web_view(download);
    bool allowed = false;
    // Without a check, a view or a URI the download stays refused.
    if (self->m_download_check && view && uri)
        allowed = self->m_download_check(view, uri);
    if (!allowed)
        webkit_download_cancel(download);
}

} // namespace zelvo::shell::gtk
