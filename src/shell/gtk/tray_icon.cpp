#include "shell/gtk/tray_icon.hpp"

#include "os/glib_handles.hpp"
#include "os/log.hpp"
#include "shell/overloaded.hpp"

#include <fmt/core.h>
#include <libayatana-appindicator/app-indicator.h>
#include <system_error>

namespace zelvo::shell::gtk {

namespace {

std::filesystem::path private_folder()
{
    char const* runtime = g_getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base = runtime && g_path_is_absolute(runtime) ? runtime : g_get_tmp_dir();
    std::string pattern = (base / "zelvo-tray-XXXXXX").string();
    if (!g_mkdtemp_full(pattern.data(), 0700))
        return {};
    return pattern;
}

// Said once the icon is on the bus: a host that starts later still shows it.
void say_whether_a_host_runs(GDBusConnection* bus)
{
    g_dbus_connection_call(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        1000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* raw = nullptr;
            GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
            GErrorPtr error(raw);
            gboolean owned = FALSE;
            if (answer)
                g_variant_get(answer.get(), "(b)", &owned);
            if (!owned)
                diagnostic("Zelvo: no tray host is running; the tray icon appears when one starts");
        },
        nullptr);
}

// A menu we own: destroyed before it is released, since the popup window GTK
// keeps for it holds it alive otherwise.
struct MenuDestroy {
    void operator()(GtkWidget* menu) const
    {
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }
};
using MenuPtr = std::unique_ptr<GtkWidget, MenuDestroy>;

} // namespace

struct TrayIcon::Indicator {
    // Declared first so it goes last: the indicator holds the menu it shows.
    MenuPtr menu;
    GObjectPtr<AppIndicator> indicator;
};

TrayIcon::TrayIcon(MenuChoice choice, Activated activated)
    : m_choice(std::move(choice))
    , m_activated(std::move(activated))
{
}

// The answer to the connection, which may come after the icon is gone.
struct TrayIcon::Connecting {
    TrayIcon* tray { nullptr };
};

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(
    TrayOptions const& options, MenuChoice choice, Activated activated)
{
    std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(choice), std::move(activated)));
    tray->m_id = "zelvo-" + options.id;
    tray->m_folder = private_folder();
    if (tray->m_folder.empty())
        return std::unexpected(std::string("The tray icon has no folder for its picture"));
    if (auto written = tray->set_icon(options.icon); !written)
        return std::unexpected(written.error());
    tray->m_title = options.tooltip;
    tray->m_menu = options.menu;
    tray->m_connecting = new Connecting { tray.get() };
    // On a worker thread: without a bus address in the environment, finding
    // the bus starts a helper program and waits for it.
    GObjectPtr<GTask> task(g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Connecting> connecting(static_cast<Connecting*>(data));
            GError* raw = nullptr;
            GObjectPtr<GDBusConnection> bus(
                static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), &raw)));
            GErrorPtr error(raw);
            if (connecting->tray) {
                connecting->tray->m_connecting = nullptr;
                connecting->tray->on_bus(bus.get(), error.get());
            }
        },
        tray->m_connecting));
    g_task_run_in_thread(task.get(), [](GTask* running, gpointer, gpointer, GCancellable*) {
        GError* error = nullptr;
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error))
            g_task_return_pointer(running, bus, g_object_unref);
        else
            g_task_return_error(running, error);
    });
    return tray;
}

void TrayIcon::on_bus(GDBusConnection* bus, GError const* error)
{
    if (!bus) {
        diagnostic("Zelvo: the tray icon is not available: there is no session bus ({})",
            error ? error->message : "unknown error");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        m_folder.clear();
        m_icon_file.clear();
        return;
    }
    // Without a tray host, libayatana-appindicator 0.5.90 falls back to a status icon
    // that looks for our icon folder in the default icon theme's search path and reads
    // past the end of that list when the folder is not in it: a crash depending on
    // what lies in memory after it (AyatanaIndicators/libayatana-appindicator-glib#64).
    // With the folder listed the search stops there. Delete once Debian ships the fix.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), m_folder.c_str());
    m_indicator = std::make_unique<Indicator>();
    m_indicator->indicator.reset(app_indicator_new_with_path(
        m_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, m_folder.c_str()));
    app_indicator_set_icon_full(m_indicator->indicator.get(), m_icon_name.c_str(), "Zelvo");
    // StatusNotifierItem has no tooltip of its own; hosts show the title.
    app_indicator_set_title(m_indicator->indicator.get(), m_title.c_str());
    show_menu();
    app_indicator_set_status(m_indicator->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    say_whether_a_host_runs(bus);
}

TrayIcon::~TrayIcon()
{
    if (m_connecting)
        m_connecting->tray = nullptr;
    m_indicator.reset();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool TrayIcon::shown() const
{
    if (!m_indicator)
        return false;
    gboolean connected = FALSE;
    g_object_get(m_indicator->indicator.get(), "connected", &connected, nullptr);
    return connected;
}

std::expected<void, std::string> TrayIcon::set_icon(Image const& icon)
{
    if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096
        || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
        return std::unexpected(std::string("The tray icon picture is not valid"));
    // Without a session bus nothing would show the picture.
    if (m_folder.empty())
        return {};
    std::string name = fmt::format("icon-{}", ++m_icon_serial);
    std::filesystem::path file = m_folder / (name + ".png");
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    GError* raw = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw, nullptr)) {
        GErrorPtr error(raw);
        return std::unexpected(fmt::format("The tray icon picture could not be written: {}", error->message));
    }
    if (m_indicator)
        app_indicator_set_icon_full(m_indicator->indicator.get(), name.c_str(), "Zelvo");
    m_icon_name = name;
    if (!m_icon_file.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_icon_file, ignored);
    }
    m_icon_file = file;
    return {};
}

void TrayIcon::set_menu(Menu const& menu)
{
    // A new menu gets new item numbers on the bus: a host holding the old ones
    // (an open menu, a choice on its way) would lose its item.
    if (m_indicator && m_indicator->menu && update_native_menu(m_indicator->menu.get(), m_menu, menu)) {
        m_menu = menu;
        return;
    }
    m_menu = menu;
    if (m_indicator)
        show_menu();
}

void TrayIcon::set_title(std::string const& title)
{
    m_title = title;
    if (m_indicator)
        app_indicator_set_title(m_indicator->indicator.get(), m_title.c_str());
}

void TrayIcon::show_menu()
{
    MenuPtr menu(GTK_WIDGET(g_object_ref_sink(build_native_menu(m_menu, m_choice))));
    GtkWidget* widget = menu.get();
    // The secondary activation can only reach an item of the menu that is shown
    // and enabled: it sits in the submenu of an item that is itself never shown.
    GtkWidget* holder = gtk_menu_item_new();
    GtkWidget* submenu = gtk_menu_new();
    GtkWidget* target = gtk_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(submenu), target);
    gtk_widget_show(target);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(holder), submenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(widget), holder);
    g_signal_connect(target, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
        auto* tray = static_cast<TrayIcon*>(self);
        if (tray->m_activated)
            tray->m_activated();
    }),
        this);
    // The old target goes first: the library looks at it while it takes a menu.
    app_indicator_set_secondary_activate_target(m_indicator->indicator.get(), nullptr);
    app_indicator_set_menu(m_indicator->indicator.get(), GTK_MENU(widget));
    app_indicator_set_secondary_activate_target(m_indicator->indicator.get(), target);
    m_indicator->menu = std::move(menu);
}

std::expected<void, std::string> TrayIcon::command(TrayCommand const& command)
{
    return std::visit(Overloaded {
                          [&](cmd::SetTrayMenu const& c) -> std::expected<void, std::string> {
                              set_menu(c.menu);
                              return {};
                          },
                          [&](cmd::SetTrayIcon const& c) { return set_icon(c.icon); },
                          [&](cmd::SetTrayTooltip const& c) -> std::expected<void, std::string> {
                              set_title(c.tooltip);
                              return {};
                          },
                      },
        command);
}

} // namespace zelvo::shell::gtk
