#pragma once

// One desktop window: a GtkWindow holding a WebKitWebView with its own content
// manager, so that every page call is known to come from this window. It
// carries out the window commands and answers the questions in physical
// pixels, and reports its events, page calls and menu choices through plain
// callbacks. Everything here runs on the UI thread.

#include "os/glib_handles.hpp"
#include "shell/gtk/native_menu.hpp"
#include "shell/gtk/script_reply.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/window.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zelvo::shell::gtk {

struct WindowReports {
    // True when a listener cancelled a close request.
    std::function<bool(WindowEvent)> event;
    // The page's message (a JSON text) with the URL the view showed when it came.
    std::function<void(std::string url, std::string message, std::shared_ptr<ScriptReply> reply)>
        page_message;
    // A close request went through: the owner destroys the window now.
    std::function<void()> close;
    // GTK destroyed the window by itself: the owner forgets it.
    std::function<void()> gone;
    MenuChoice menu_choice;
};

class WebWindow {
public:
    // `related`: a live view whose web process the new one shares, or null.
    [[nodiscard]] static std::expected<std::unique_ptr<WebWindow>, std::string> create(
        WebContext& web, WebKitWebView* related, WindowOptions const& options, WindowReports reports);
    // Destroys the GTK window without reporting anything.
    ~WebWindow();
    // Destroys the GTK window now; the object itself may go later (its own
    // signal handlers may still be on the stack).
    void destroy_widget();
    bool alive() const { return m_window != nullptr; }
    WebWindow(WebWindow const&) = delete;
    WebWindow& operator=(WebWindow const&) = delete;

    [[nodiscard]] std::expected<void, std::string> command(WindowCommand const& command);
    [[nodiscard]] std::expected<WindowAnswer, std::string> question(WindowQuestion question);

    WebKitWebView* view() const { return m_view.get(); }
    bool allows_download(std::string_view url) const;
    // Reported as ThemeChanged when the window follows the system.
    void system_theme_changed(Theme theme);

private:
    WebWindow(WindowOptions const& options, WindowReports reports);
    void build(WebContext& web, WebKitWebView* related);
    void connect_signals();

    int scale() const;
    bool mapped() const;
    PhysicalPosition outer_position() const;
    PhysicalPosition inner_position() const;
    PhysicalSize inner_size() const;
    PhysicalSize outer_size() const;
    Theme theme() const;

    void move_to(PhysicalPosition position);
    void resize_to(PhysicalSize size);
    void apply_size_limits();
    void apply_input_shape();
    void apply_theme_variant();
    void request_close();
    void emit_geometry_changes();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static void on_active(GObject*, GParamSpec*, gpointer self);
    static void on_scale(GObject*, GParamSpec*, gpointer self);
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_page_call(
        WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_drag(
        WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply, gpointer self);

    std::string m_label;
    std::string m_init_script;
    NavigationFilter m_navigation;
    DownloadFilter m_download;
    WindowReports m_reports;

    // Released by destroy_widget() in the reverse order: the content manager,
    // then the view, then the window that holds the view.
    GObjectPtr<GtkWidget> m_window;
    GObjectPtr<WebKitWebView> m_view;
    GObjectPtr<WebKitUserContentManager> m_content;

    bool m_decorated { true };
    bool m_resizable { true };
    bool m_transparent { false };
    bool m_ignore_cursor { false };
    bool m_content_protected { false };
    bool m_first_load_pending { true };
    std::optional<Rgba> m_background;
    std::optional<Theme> m_theme;
    Theme m_system_theme { Theme::light };
    LogicalSize m_logical_size;
    std::optional<PhysicalSize> m_min_size;

    // A move or resize that the X server or window manager has not confirmed
    // yet, so that questions answer what was asked for.
    std::optional<PhysicalPosition> m_pending_position;
    std::optional<PhysicalSize> m_pending_size;
    gint64 m_pending_since { 0 };

    std::optional<PhysicalPosition> m_reported_position;
    std::optional<PhysicalSize> m_reported_size;

    // The last primary press on the page: a page-driven move starts from it.
    guint32 m_press_time { 0 };
    double m_press_x { 0 };
    double m_press_y { 0 };
    bool m_widget_gone { false };
};

// The theme GTK's settings give the desktop now.
Theme system_theme();

} // namespace zelvo::shell::gtk
