/*
 * Decides whether this start becomes the listening instance or passes its arguments to one that
 * already listens. claim_instance() takes a file lock, tries to connect, and either sends one line
 * of JSON or binds a new socket. The listener then goes to SecondStartService, which accepts
 * connections through GIO, checks the peer's user and reads that one line asynchronously. A
 * pending read owns its own state and can outlast the service, so a shared alive flag tells it
 * whether the report function still exists.
 */
#include "shell/gtk/single_instance.hpp"

#include "os/glib_handles.hpp"
#include "os/log.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zelvo::shell::gtk {

namespace {

// Reads errno when it runs, so call it straight after the failed call, before anything else can
// change the value.
std::string system_error(std::string_view what)
{
    return fmt::format("{}: {}", what, std::strerror(errno));
}

// A folder that only this user can reach, made when missing.
std::expected<void, std::string> private_folder(std::filesystem::path const& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(system_error("The instance folder cannot be made"));
    struct stat info { };
    // After EEXIST the name may be anything. lstat looks at a link itself, not its target, so a
    // link fails the folder test below. Mode 0700 leaves nothing under the 077 mask, while 0750
    // leaves 050 and is refused.
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(system_error("The instance folder cannot be read"));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return std::unexpected(
            std::string("The instance folder belongs to someone else or is open to others"));
    return {};
}

std::expected<sockaddr_un, std::string> socket_address(std::filesystem::path const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    // The terminating NUL must fit too: with the 108 bytes Linux gives sun_path, a path of 107
    // bytes passes and one of 108 is refused.
    if (text.size() >= sizeof(address.sun_path))
        return std::unexpected(std::string("The instance socket path is too long"));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool peer_is_same_user(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == ::getuid();
}

std::expected<void, std::string> write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        // A send may take only part of the data: if 4 of 10 bytes go out, the loop continues with
        // the other 6. MSG_NOSIGNAL turns a peer that has gone into an error here instead of a
        // SIGPIPE that would end the process.
        ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_error("The running Zelvo could not be reached"));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

std::expected<std::filesystem::path, std::string> instance_socket_path(
    std::string_view app_id, EnvLookup const& env)
{
    std::string name = std::string(app_id) + ".instance";
    // An unset, empty or relative value falls through to the folder in /tmp, which is made and
    // checked first.
    if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/')
        return std::filesystem::path(*runtime) / name;
    std::filesystem::path folder = fmt::format("/tmp/{}-{}", app_id, ::getuid());
    if (auto made = private_folder(folder); !made)
        return std::unexpected(made.error());
    return folder / name;
}

std::expected<InstanceClaim, std::string> claim_instance(std::filesystem::path const& socket_path,
    std::vector<std::string> const& args, std::string const& working_dir)
{
    auto address = socket_address(socket_path);
    if (!address)
        return std::unexpected(address.error());

    // Starts that race each other take turns: one binds, the others connect to it.
    std::filesystem::path lock_path = socket_path;
    lock_path += ".lock";
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock)
        return std::unexpected(system_error("The instance lock cannot be opened"));
    // The lock lasts until its descriptor closes, so each early return below also lets the next
    // start in. The lock file itself stays on disk.
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return std::unexpected(system_error("The instance lock cannot be taken"));

    UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!peer)
        return std::unexpected(system_error("The instance socket cannot be made"));
    // Bounds each blocking send to five seconds, so a running instance that has stopped reading
    // cannot hold this start forever; the timeout comes back as an ordinary error.
    timeval limit { 5, 0 };
    ::setsockopt(peer.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (::connect(peer.get(), reinterpret_cast<sockaddr const*>(&*address), sizeof(*address)) == 0) {
        // A listener exists, so there is nothing left to decide and other starts need not wait for
        // this message to be sent.
        lock.reset();
        if (!peer_is_same_user(peer.get()))
            return std::unexpected(std::string("The instance socket belongs to another user"));
        // JSON escapes line breaks inside strings, so the newline added at the end is the only one
        // and marks the end of the message for on_line().
        nlohmann::json message { { "args", args }, { "cwd", working_dir } };
        // The running instance reads it when its loop gets to it; nothing waits for that.
        std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (auto sent = write_all(peer.get(), line); !sent)
            return std::unexpected(sent.error());
        return HandedOver {};
    }
    // Refused means a socket file without a listener, ENOENT means no file. After any other error
    // an instance may still be alive, so its socket must not be removed.
    if (errno != ECONNREFUSED && errno != ENOENT)
        return std::unexpected(system_error("The running Zelvo could not be reached"));

    // Nobody listens: what is left is a socket of an instance that has ended.
    if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(system_error("The old instance socket cannot be removed"));
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        return std::unexpected(system_error("The instance socket cannot be made"));
    if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&*address), sizeof(*address)) != 0)
        return std::unexpected(system_error("The instance socket cannot be bound"));
    // Still under the lock: a start that connected between bind and listen would be refused, take
    // the socket for a dead one and unlink it. Up to the backlog, connections wait here until the
    // service accepts them.
    if (::listen(listener.get(), 16) != 0)
        return std::unexpected(system_error("The instance socket cannot listen"));
    return InstanceListener { std::move(listener), socket_path };
}

namespace {

// One read in progress. The report pointer leads into the service, so it may be followed only
// while alive has not expired.
struct Reading {
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GDataInputStream> input;
    std::weak_ptr<bool> alive;
    SecondStart* report;

    ~Reading()
    {
        // The reader lets go of the connection's stream before the connection closes.
        input.reset();
        g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    }
};

void on_line(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
    gsize length = 0;
    GCharPtr line(
        g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr));
    if (!line || reading->alive.expired())
        return;
    std::string text(line.get(), length);
    line.reset();
    std::vector<std::string> args;
    std::string working_dir;
    // Both fields are read into locals before anything is reported, so a message with good args
    // but no cwd throws at the second lookup and reports nothing.
    try {
        auto message = nlohmann::json::parse(text);
        for (auto const& arg : message.at("args"))
            args.push_back(arg.get<std::string>());
        working_dir = message.at("cwd").get<std::string>();
    } catch (std::exception const&) {
        diagnostic("Zelvo: a second start sent a message that could not be read");
        return;
    }
    (*reading->report)(std::move(args), std::move(working_dir));
}

} // namespace

SecondStartService::SecondStartService(InstanceListener listener, SecondStart report)
    : m_path(std::move(listener.path))
    , m_report(std::move(report))
    , m_alive(std::make_shared<bool>(true))
{
    struct stat info { };
    // Remembered so that the destructor can tell this socket file from a later one at the same
    // path. If stat fails it stays 0 and the destructor leaves the file alone.
    if (::stat(m_path.c_str(), &info) == 0)
        m_inode = info.st_ino;
    GError* error = nullptr;
    GObjectPtr<GSocket> socket(g_socket_new_from_fd(listener.socket.get(), &error));
    if (!socket) {
        diagnostic("Zelvo: second starts cannot be received: {}", error->message);
        g_error_free(error);
        return;
    }
    // The GSocket owns the descriptor only once it has been created; until then listener.socket
    // closes it on failure. Releasing it here prevents a second close.
    listener.socket.release();
    m_service.reset(g_socket_service_new());
    if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(m_service.get()), socket.get(), nullptr, &error)) {
        diagnostic("Zelvo: second starts cannot be received: {}", error->message);
        g_error_free(error);
    }
    socket.reset();
    g_signal_connect(m_service.get(), "incoming", G_CALLBACK(&SecondStartService::on_incoming), this);
    g_socket_service_start(m_service.get());
}

SecondStartService::~SecondStartService()
{
    // Goes first: reads still pending hold weak pointers to it, and find them expired when they
    // finish.
    m_alive.reset();
    if (m_service) {
        g_signal_handlers_disconnect_by_data(m_service.get(), this);
        g_socket_service_stop(m_service.get());
        g_socket_listener_close(G_SOCKET_LISTENER(m_service.get()));
        m_service.reset();
    }
    // The socket file goes too, unless a later instance has replaced it.
    struct stat info { };
    if (m_inode != 0 && ::stat(m_path.c_str(), &info) == 0 && info.st_ino == m_inode)
        ::unlink(m_path.c_str());
}

gboolean SecondStartService::on_incoming(
    GSocketService*, GSocketConnection* connection, GObject*, gpointer data)
{
    auto* self = static_cast<SecondStartService*>(data);
    GSocket* socket = g_socket_connection_get_socket(connection);
    GObjectPtr<GCredentials> credentials(g_socket_get_credentials(socket, nullptr));
    // Missing credentials count as another user.
    bool same_user = credentials && g_credentials_get_unix_user(credentials.get(), nullptr) == ::getuid();
    if (!same_user)
        return TRUE; // dropped: the connection closes when GIO lets go of it
    self->read_from(connection);
    return TRUE;
}

void SecondStartService::read_from(GSocketConnection* connection)
{
    // Owned by the pending read from here on; on_line() takes it back into a unique_ptr, which
    // frees it on every path.
    auto* reading
        = new Reading { GObjectPtr<GSocketConnection>(G_SOCKET_CONNECTION(g_object_ref(connection))),
              GObjectPtr<GDataInputStream>(
                  g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)))),
              m_alive, &m_report };
    g_data_input_stream_read_line_async(reading->input.get(), G_PRIORITY_DEFAULT, nullptr, &on_line, reading);
}

} // namespace zelvo::shell::gtk
