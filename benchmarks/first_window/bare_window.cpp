// The reference for the first window: a bare GTK3 + WebKitGTK program with one
// transparent, undecorated 200 x 170 window whose page comes from a custom
// scheme, shown at once. Linked with GTK and WebKitGTK only.
//   first_window_bare

#include <gtk/gtk.h>
#include <string_view>
#include <webkit2/webkit2.h>

namespace {

// The circle and its margins fill the window exactly: 44 + 112 + 44 = 200 across and 29 + 112 + 29
// = 170 down.
constexpr std::string_view page = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<style>html, body { margin: 0; background: transparent; }
div { width: 112px; height: 112px; margin: 29px 44px; border-radius: 50%; background: #4a8fd8; }</style>
</head><body><div></div></body></html>
)";

void serve(WebKitURISchemeRequest* request, gpointer)
{
    // The stream borrows the bytes and has no free function, which works because page lives as
    // long as the program.
    GInputStream* stream
        = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
    g_object_unref(stream);
}

} // namespace

int main()
{
    // Must come before gtk_init, which opens the display.
    gdk_set_allowed_backends("x11");
    gtk_init(nullptr, nullptr);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Transparency needs a visual with an alpha channel, set before the window is realized. Where
    // the screen has none, the window keeps its default visual.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    // Keeps GTK from painting the theme's background over the transparent window.
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 170);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    GdkRGBA clear { 0, 0, 0, 0 };
    // The view paints an opaque background of its own unless given one with alpha 0.
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gtk_widget_set_size_request(view, 200, 170);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
