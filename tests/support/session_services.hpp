#pragma once

// Private desktop services for one test: an X server, a session bus and a
// Secret Service on that bus. Each is started by the test that needs it and
// killed, with everything it started, when its owner goes.

#include "os/child_process.hpp"

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelvo::testing {

// The first of these programs that is not installed, as the reason a test fails:
// scripts/deps installs them all.
std::optional<std::string> missing_program(std::initializer_list<std::string_view> programs);

// Sets one environment variable (none: unsets it) until this ends.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> const& value);
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;
    ~ScopedEnv();

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Xvfb on a display number it picks itself, with one screen of `screen`
// ("<width>x<height>x<depth>").
class XServer {
public:
    [[nodiscard]] static std::expected<XServer, std::string> start(std::string_view screen = "1280x800x24");
    std::string const& display() const { return m_display; }

private:
    Child m_process;
    std::string m_display;
};

// openbox managing the windows of `display`, once it has said so on the root window.
class WindowManager {
public:
    [[nodiscard]] static std::expected<WindowManager, std::string> start(std::string const& display);

private:
    Child m_process;
};

// A PulseAudio server of its own, reached at socket(): a null output, whose
// monitor is a source, and a null source, "mic", standing in for a microphone.
// Its runtime files stay in `home`.
class SoundServer {
public:
    [[nodiscard]] static std::expected<SoundServer, std::string> start(std::filesystem::path const& home);
    // The value for PULSE_SERVER.
    std::string server() const { return "unix:" + m_socket.string(); }

private:
    Child m_process;
    std::filesystem::path m_socket;
};

// A dbus-daemon with the session configuration.
class SessionBus {
public:
    [[nodiscard]] static std::expected<SessionBus, std::string> start();
    std::string const& address() const { return m_address; }

private:
    Child m_process;
    std::string m_address;
};

// gnome-keyring-daemon serving the Secret Service on `bus`, its login keyring
// made (or opened) unlocked in `home`. Before it ends it drops this process's
// connections to the bus, which would otherwise end the process as the bus goes.
class Keyring {
public:
    [[nodiscard]] static std::expected<Keyring, std::string> start(
        SessionBus const& bus, std::filesystem::path const& home);
    Keyring(Keyring&& other) noexcept
        : m_process(std::move(other.m_process))
        , m_owner(std::exchange(other.m_owner, false))
    {
    }
    Keyring& operator=(Keyring&&) = delete;
    ~Keyring();

private:
    Keyring() = default;
    Child m_process;
    bool m_owner { false };
};

} // namespace zelvo::testing
