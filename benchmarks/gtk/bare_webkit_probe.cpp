// A bare WebKitGTK window with the probe page, for comparison with the shell:
// the same output and the same life as shell_probe.
//   bare_webkit_probe <windows>

#include "probe_page.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

// Shared by the message handlers of the windows; it lives in main's frame, which gtk_main keeps
// alive.
struct Probe {
    std::chrono::steady_clock::time_point started;
    int windows { 1 };
    int painted { 0 };
};

} // namespace

int main(int argc, char** argv)
{
    // The clock is read before GTK starts, so its setup counts. A missing argument, 0 or a word
    // gives one window.
    Probe probe { std::chrono::steady_clock::now(), argc > 1 ? std::max(1, std::atoi(argv[1])) : 1 };
    gdk_set_allowed_backends("x11");
    gtk_init(nullptr, nullptr);
    // The page with its script inline, since nothing serves a second file here.
    std::string page(zelvo::bench::probe_html);
    // 32 is the length of the script tag being replaced. The tag must occur in probe_html: a
    // failed find returns npos, and replace would throw std::out_of_range.
    page.replace(page.find("<script src=\"probe.js\"></script>"), 32,
        "<script>" + std::string(zelvo::bench::probe_js) + "</script>");
    // The page's policy would otherwise block the inlined script; 17 is the length of the text
    // replaced.
    page.replace(page.find("script-src 'self'"), 17, "script-src 'unsafe-inline'");
    for (int i = 0; i < probe.windows; ++i) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler(content, "painted");
        g_signal_connect(content, "script-message-received::painted",
            G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
                auto* state = static_cast<Probe*>(data);
                // Messages arrive on the main loop one at a time, so a plain int will do; with 3
                // windows the line is printed at the third message.
                if (++state->painted == state->windows) {
                    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - state->started);
                    std::printf("first-paint-ms %lld\n", static_cast<long long>(ms.count()));
                    std::fflush(stdout);
                }
            }),
            &probe);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 380, 560);
        GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
        // The view holds its own reference.
        g_object_unref(content);
        gtk_container_add(GTK_CONTAINER(window), view);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
        gtk_widget_show_all(window);
    }
    gtk_main();
    return 0;
}
