#include "os/screen_lock.hpp"

#include "os/glib_handles.hpp"

#include <optional>

namespace zelvo {

namespace {

constexpr int kTimeoutMs = 1000;

GObjectPtr<GDBusConnection> bus(GBusType type)
{
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> connection(g_bus_get_sync(type, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    return connection;
}

// One call whose answer is a single value; parameters are consumed.
GVariantPtr call(GDBusConnection* connection, char const* name, char const* path, char const* interface,
    char const* method, GVariant* parameters, char const* answer_type)
{
    GError* raw_error = nullptr;
    GVariantPtr answer(g_dbus_connection_call_sync(connection, name, path, interface, method, parameters,
        G_VARIANT_TYPE(answer_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!answer)
        return nullptr;
    return GVariantPtr(g_variant_get_child_value(answer.get(), 0));
}

std::optional<bool> logind_locked_hint()
{
    auto system = bus(G_BUS_TYPE_SYSTEM);
    if (!system)
        return std::nullopt;
    // The shared system connection would otherwise end Zelvo if the system bus restarted.
    g_dbus_connection_set_exit_on_close(system.get(), FALSE);
    // "auto": the caller's session, or the user's graphical session when Zelvo was started
    // outside one (as desktop launchers under systemd do).
    auto value = call(system.get(), "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)");
    if (!value)
        return std::nullopt;
    GVariantPtr hint(g_variant_get_variant(value.get()));
    if (!hint || !g_variant_is_of_type(hint.get(), G_VARIANT_TYPE_BOOLEAN))
        return std::nullopt;
    return g_variant_get_boolean(hint.get()) != FALSE;
}

std::optional<bool> screen_saver_active()
{
    auto session = bus(G_BUS_TYPE_SESSION);
    if (!session)
        return std::nullopt;
    auto value = call(session.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "GetActive", nullptr, "(b)");
    if (!value)
        return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

} // namespace

bool screen_locked()
{
    // Desktops that lock without telling logind still run a screen saver that says so.
    if (logind_locked_hint().value_or(false))
        return true;
    return screen_saver_active().value_or(false);
}

} // namespace zelvo
