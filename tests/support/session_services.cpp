/*
 * Starts the real desktop services that tests need as child processes: an X server, a window
 * manager, a sound server, a session bus and a keyring. Each start function finds the program,
 * spawns it and returns only once there is evidence that it is ready, or an error text after a
 * deadline. That evidence is a line on its output, a property on the root window, a socket file or
 * a name on the bus. The window manager needs the display of a running X server, and the keyring
 * needs a running bus.
 */
#include "support/session_services.hpp"

#include "os/glib_handles.hpp"

#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zelvo::testing {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The first line a starting service writes on its output, without the line end.
std::optional<std::string> first_line(int fd, std::chrono::milliseconds limit)
{
    // The deadline is fixed once, so that output arriving in small pieces cannot extend the wait.
    auto const end = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (text.find('\n') == std::string::npos) {
        auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return std::nullopt;
        pollfd ready { fd, POLLIN, 0 };
        int got = ::poll(&ready, 1, static_cast<int>(left.count()));
        // A signal only interrupts the wait; the next round polls for the time that is left.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        char chunk[256];
        ssize_t size = ::read(fd, chunk, sizeof chunk);
        if (size < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // The service closed its output, or reading failed, before a full line came.
        if (size <= 0)
            return std::nullopt;
        text.append(chunk, static_cast<size_t>(size));
    }
    // Whatever came after the line end in the same read is dropped: "99\nmore" gives "99".
    text.resize(text.find('\n'));
    return text;
}

// Starts `program` with its output captured and reads the line it announces itself with.
std::expected<std::pair<Child, std::string>, std::string> start_announcing(
    std::string_view program, std::vector<std::string> args)
{
    auto path = find_program(program);
    if (!path)
        return std::unexpected(std::string(program) + " is not installed");
    ChildSpec spec;
    spec.program = *path;
    spec.args = std::move(args);
    auto started = spawn_child(spec);
    if (!started)
        return std::unexpected(started.error());
    auto line = first_line(started->output.get(), 120s); // slow on a loaded machine
    // An empty line counts as a failure too, since callers build a display name or a bus address
    // from it.
    if (!line || line->empty())
        return std::unexpected(std::string(program) + " announced nothing");
    return std::pair { std::move(started->child), std::move(*line) };
}

// Asks the bus daemon itself. A call that fails or takes over 2 seconds counts as "no owner", so
// that wait_for_name simply asks again until its own deadline.
bool name_has_owner(GDBusConnection* bus, char const* name)
{
    GError* raw_error = nullptr;
    GVariantPtr answer(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    gboolean owned = FALSE;
    if (answer)
        g_variant_get(answer.get(), "(b)", &owned);
    return owned;
}

// Opens a connection of its own to `address` instead of GLib's shared session bus, which follows
// the environment and may be another bus. The name is checked about every 20 ms for 30 seconds; a
// slow last call can add its 2 seconds to that.
std::expected<void, std::string> wait_for_name(std::string const& address, char const* name)
{
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(address.c_str(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!bus)
        return std::unexpected("cannot reach the session bus: " + std::string(error->message));
    auto const end = std::chrono::steady_clock::now() + 30s;
    while (!name_has_owner(bus.get(), name)) {
        if (std::chrono::steady_clock::now() > end)
            return std::unexpected(std::string(name) + " did not appear on the session bus");
        std::this_thread::sleep_for(20ms);
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return {};
}

} // namespace

// Names the first program that is not found, as a ready message; nullopt means that all are there.
std::optional<std::string> missing_program(std::initializer_list<std::string_view> programs)
{
    for (auto program : programs)
        if (!find_program(program))
            return std::string(program) + " is not installed (scripts/deps installs it)";
    return std::nullopt;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> const& value)
    : m_name(std::move(name))
{
    // Copied before the change, since setenv and unsetenv may invalidate the pointer from getenv.
    // `m_old` stays unset if there was no variable, which differs from one set to an empty text.
    if (char const* old = std::getenv(m_name.c_str()))
        m_old = old;
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

// Puts back the value from construction, so scopes for the same name must end in the reverse order
// of their start. The environment belongs to the whole process: no other thread should be reading
// it at that moment.
ScopedEnv::~ScopedEnv()
{
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

std::expected<XServer, std::string> XServer::start(std::string_view screen)
{
    // With -displayfd Xvfb takes a free display itself and names it once it accepts clients.
    auto started = start_announcing(
        "Xvfb", { "-displayfd", "1", "-screen", "0", std::string(screen), "-nolisten", "tcp", "-noreset" });
    if (!started)
        return std::unexpected(started.error());
    XServer server;
    server.m_process = std::move(started->first);
    // Xvfb writes only the number: "99" becomes the display ":99".
    server.m_display = ":" + started->second;
    return server;
}

std::expected<WindowManager, std::string> WindowManager::start(std::string const& display)
{
    auto program = find_program("openbox");
    if (!program)
        return std::unexpected(std::string("openbox is not installed"));
    // Opened before openbox starts, so that a bad display is reported as such. This connection
    // only watches for readiness and has to be closed on every way out.
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return std::unexpected("cannot open the display " + display);
    ChildSpec spec;
    spec.program = *program;
    spec.args = { "--sm-disable" };
    spec.environment = std::vector<std::pair<std::string, std::string>> {
        { "PATH", "/usr/bin:/bin" },
        { "DISPLAY", display },
        { "HOME", "/nonexistent" },
    };
    spec.capture_stdout = false;
    auto started = spawn_child(spec);
    if (!started) {
        XCloseDisplay(connection);
        return std::unexpected(started.error());
    }
    WindowManager manager;
    manager.m_process = std::move(started->child);
    // A window manager names its check window on the root once it manages the screen.
    Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    auto const end = std::chrono::steady_clock::now() + 30s;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < end) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, AnyPropertyType,
            &type, &format, &count, &after, &data);
        // A missing property comes back with type None; a set one holds a single window id.
        ready = type != None && count == 1;
        // Xlib allocates the data for each query, so it is freed in every round.
        if (data)
            XFree(data);
        if (!ready)
            std::this_thread::sleep_for(20ms);
    }
    XCloseDisplay(connection);
    if (!ready)
        return std::unexpected(std::string("openbox did not take the screen"));
    return manager;
}

std::expected<SoundServer, std::string> SoundServer::start(fs::path const& home)
{
    auto program = find_program("pulseaudio");
    if (!program)
        return std::unexpected(std::string("pulseaudio is not installed"));
    std::error_code error;
    // The error_code overloads do not throw. If the folder cannot be made, that shows below as a
    // socket that never opens.
    fs::create_directories(home / "run", error);
    fs::permissions(home / "run", fs::perms::owner_all, error);
    SoundServer server;
    // A Unix socket path on Linux must fit in 108 bytes with its terminator, so `home` has to be
    // short. It should also be fresh: a socket file left from an earlier run would end the wait
    // below at once.
    server.m_socket = home / "run" / "native";
    ChildSpec spec;
    spec.program = *program;
    // No configuration file, no session bus, no idle exit: only the modules named here.
    spec.args = { "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit=yes",
        "--log-target=stderr",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + server.m_socket.string(),
        "--load=module-null-sink sink_name=speakers", "--load=module-null-source source_name=mic" };
    spec.environment = std::vector<std::pair<std::string, std::string>> {
        { "PATH", "/usr/bin:/bin" },
        { "HOME", home.string() },
        { "XDG_RUNTIME_DIR", (home / "run").string() },
        { "XDG_CONFIG_HOME", (home / "config").string() },
    };
    spec.capture_stdout = false;
    auto started = spawn_child(spec);
    if (!started)
        return std::unexpected(started.error());
    server.m_process = std::move(started->child);
    auto const end = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(server.m_socket, error)) {
        // An early exit of pulseaudio ends the wait without using up the 30 seconds.
        if (std::chrono::steady_clock::now() > end || server.m_process.try_wait())
            return std::unexpected(std::string("pulseaudio did not open its socket"));
        std::this_thread::sleep_for(20ms);
    }
    return server;
}

std::expected<SessionBus, std::string> SessionBus::start()
{
    // With --nofork the daemon remains the child started here, so `m_process` refers to the bus
    // itself. With --print-address the first line of its output is the address that clients
    // connect to.
    auto started
        = start_announcing("dbus-daemon", { "--session", "--nofork", "--nopidfile", "--print-address" });
    if (!started)
        return std::unexpected(started.error());
    SessionBus bus;
    bus.m_process = std::move(started->first);
    bus.m_address = std::move(started->second);
    return bus;
}

std::expected<Keyring, std::string> Keyring::start(SessionBus const& bus, fs::path const& home)
{
    auto program = find_program("gnome-keyring-daemon");
    if (!program)
        return std::unexpected(std::string("gnome-keyring-daemon is not installed"));
    std::error_code error;
    fs::create_directories(home / "run", error);
    // The XDG standard requires a runtime folder that only its owner can access.
    fs::permissions(home / "run", fs::perms::owner_all, error);
    ChildSpec spec;
    spec.program = *program;
    // --unlock reads the login keyring's password from standard input and
    // makes that keyring, unlocked, when there is none yet.
    spec.args = { "--foreground", "--unlock", "--components=secrets" };
    spec.environment = std::vector<std::pair<std::string, std::string>> {
        { "PATH", "/usr/bin:/bin" },
        { "HOME", home.string() },
        { "XDG_DATA_HOME", (home / "data").string() },
        { "XDG_CONFIG_HOME", (home / "config").string() },
        { "XDG_RUNTIME_DIR", (home / "run").string() },
        { "DBUS_SESSION_BUS_ADDRESS", bus.address() },
    };
    spec.input = "zelvo-test-keyring";
    spec.capture_stdout = false;
    auto started = spawn_child(spec);
    if (!started)
        return std::unexpected(started.error());
    std::string_view password = *spec.input;
    // A pipe may take only part of the data, so the loop goes on with what is left and retries
    // after an interruption.
    while (!password.empty()) {
        ssize_t wrote = ::write(started->input.get(), password.data(), password.size());
        if (wrote < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (wrote <= 0)
            return std::unexpected(std::string("gnome-keyring-daemon took no password"));
        password.remove_prefix(static_cast<size_t>(wrote));
    }
    // Closing the pipe gives the daemon the end of its input, which tells it that the password is
    // complete.
    started->input.reset();

    Keyring keyring;
    keyring.m_process = std::move(started->child);
    // The running process is not enough: clients reach the secret service by this bus name, so the
    // start waits until the name has an owner.
    if (auto ready = wait_for_name(bus.address(), "org.freedesktop.secrets"); !ready)
        return std::unexpected(ready.error());
    // Set last, so that the destructor's work on the shared bus is left to a keyring that really
    // came up.
    keyring.m_owner = true;
    return keyring;
}

// Must run while the bus is still alive, so the SessionBus has to outlive the Keyring: once the
// bus is gone, it is too late to turn off the exit.
Keyring::~Keyring()
{
    if (!m_owner)
        return;
    // libsecret keeps its connection to the session bus for the process, and a
    // shared bus connection ends the process when its bus goes away.
    secret_service_disconnect();
    // Null when no session bus can be reached, and then there is nothing to change. Otherwise the
    // call returns a reference of its own, released below, while the setting stays on the shared
    // connection.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
    }
}

} // namespace zelvo::testing
