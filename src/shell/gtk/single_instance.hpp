#pragma once

// One running Zelvo per user. The first start listens on a Unix socket in
// $XDG_RUNTIME_DIR; a later start connects, hands over its arguments and
// working folder, and exits before it touches any data. Only a peer of the
// same user is believed, in either direction.

#include "os/environment.hpp"
#include "os/glib_handles.hpp"
#include "os/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <gio/gio.h>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvo::shell::gtk {

// The listening socket of the first start.
struct InstanceListener {
    UniqueFd socket;
    std::filesystem::path path;
};

// A running instance took the arguments over: this start ends with code 0.
struct HandedOver { };

using InstanceClaim = std::variant<InstanceListener, HandedOver>;

// $XDG_RUNTIME_DIR/<app_id>.instance when that variable is absolute, else the
// same name in a private folder /tmp/<app_id>-<uid>.
[[nodiscard]] std::expected<std::filesystem::path, std::string> instance_socket_path(
    std::string_view app_id, EnvLookup const& env = process_env);

[[nodiscard]] std::expected<InstanceClaim, std::string> claim_instance(
    std::filesystem::path const& socket_path, std::vector<std::string> const& args,
    std::string const& working_dir);

using SecondStart = std::function<void(std::vector<std::string> args, std::string working_dir)>;

// Accepts second starts on the thread-default main context of its creator and
// reports each one there.
class SecondStartService {
public:
    SecondStartService(InstanceListener listener, SecondStart report);
    ~SecondStartService();
    SecondStartService(SecondStartService const&) = delete;
    SecondStartService& operator=(SecondStartService const&) = delete;

private:
    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
    void read_from(GSocketConnection* connection);

    std::filesystem::path m_path;
    ino_t m_inode { 0 };
    GObjectPtr<GSocketService> m_service;
    SecondStart m_report;
    std::shared_ptr<bool> m_alive;
};

} // namespace zelvo::shell::gtk
