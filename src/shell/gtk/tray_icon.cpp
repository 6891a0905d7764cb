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

bool session_has_watcher(GDBusConnection* bus)
{
    GErrorPtr error;
    GError* raw = nullptr;
    GVariantPtr answer(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &raw));
    error.reset(raw);
    if (!answer)
        return false;
    gboolean owned = FALSE;
    g_variant_get(answer.get(), "(b)", &owned);
    return owned;
}

} // namespace

struct TrayIcon::Indicator {
    AppIndicator* indicator { nullptr };
    GtkWidget* menu { nullptr };

    ~Indicator()
    {
        if (indicator)
            g_object_unref(indicator);
        if (menu) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
    }
};

TrayIcon::TrayIcon(MenuChoice choice, Activated activated)
    : m_choice(std::move(choice))
    , m_activated(std::move(activated))
{
}

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(
    TrayOptions const& options, MenuChoice choice, Activated activated)
{
    std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(choice), std::move(activated)));
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    GErrorPtr error(raw);
    if (!bus) {
        diagnostic("Zelvo: the tray icon is not available: there is no session bus ({})",
            error ? error->message : "unknown error");
        return tray;
    }
    GObjectPtr<GDBusConnection> bus_owner(bus);
    tray->m_folder = private_folder();
    if (tray->m_folder.empty())
        return std::unexpected(std::string("The tray icon has no folder for its picture"));
    std::string id = "zelvo-" + options.id;
    tray->m_indicator = std::make_unique<Indicator>();
    tray->m_indicator->indicator = app_indicator_new_with_path(
        id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, tray->m_folder.c_str());
    if (auto shown = tray->set_icon(options.icon); !shown)
        return std::unexpected(shown.error());
    // StatusNotifierItem has no tooltip of its own; hosts show the title.
    app_indicator_set_title(tray->m_indicator->indicator, options.tooltip.c_str());
    tray->set_menu(options.menu);
    app_indicator_set_status(tray->m_indicator->indicator, APP_INDICATOR_STATUS_ACTIVE);
    if (!session_has_watcher(bus))
        diagnostic("Zelvo: no tray host is running; the tray icon appears when one starts");
    return tray;
}

TrayIcon::~TrayIcon()
{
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
    g_object_get(m_indicator->indicator, "connected", &connected, nullptr);
    return connected;
}

std::expected<void, std::string> TrayIcon::set_icon(Image const& icon)
{
    if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096
        || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
        return std::unexpected(std::string("The tray icon picture is not valid"));
    if (!m_indicator)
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
    app_indicator_set_icon_full(m_indicator->indicator, name.c_str(), "Zelvo");
    if (!m_icon_file.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_icon_file, ignored);
    }
    m_icon_file = file;
    return {};
}

void TrayIcon::set_menu(Menu const& menu)
{
    if (!m_indicator)
        return;
    GtkWidget* widget = build_native_menu(menu, m_choice);
    g_object_ref_sink(widget);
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
    app_indicator_set_secondary_activate_target(m_indicator->indicator, nullptr);
    app_indicator_set_menu(m_indicator->indicator, GTK_MENU(widget));
    app_indicator_set_secondary_activate_target(m_indicator->indicator, target);
    if (m_indicator->menu) {
        gtk_widget_destroy(m_indicator->menu);
        g_object_unref(m_indicator->menu);
    }
    m_indicator->menu = widget;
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
                              if (m_indicator)
                                  app_indicator_set_title(m_indicator->indicator, c.tooltip.c_str());
                              return {};
                          },
                      },
        command);
}

} // namespace zelvo::shell::gtk
