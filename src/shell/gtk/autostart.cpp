/*
 * Turns start at login on and off by writing or deleting one desktop entry, and reads that entry
 * back to tell the current state. The file itself is the only state: autostart_entry_path() finds
 * its place, and the result is passed as `entry` to set_autostart() and autostart_enabled().
 * Failures of the file system come back as text, not as exceptions.
 */
#include "shell/gtk/autostart.hpp"

#include "os/folders.hpp"

#include <fmt/core.h>
#include <fstream>
#include <glib.h>
#include <system_error>

namespace zelvo::shell::gtk {

namespace {

// The Exec key's quoting: the program path as one quoted argument, with the
// characters that stay special inside quotes escaped, and "%" doubled since
// field codes begin with it.
std::string exec_argument(std::string_view path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The desktop-entry string escape comes on top of the quoting.
    std::string escaped;
    // For the path /a$b the quoted form is "/a\$b", and this pass makes it "/a\\$b". A backslash
    // in the path itself ends up as four: doubled by the quoting, then doubled again here.
    for (char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

std::string error_text(std::string_view what, std::error_code const& error)
{
    return fmt::format("{}: {}", what, error.message());
}

} // namespace

std::expected<std::filesystem::path, std::string> autostart_entry_path(EnvLookup const& env)
{
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is passed over just like an unset or empty one, and the home
    // folder decides instead.
    if (auto value = env("XDG_CONFIG_HOME"); value && !value->empty() && value->front() == '/') {
        config = *value;
    } else {
        auto home = home_folder(env);
        if (!home)
            return std::unexpected(home.error());
        config = *home / ".config";
    }
    return config / "autostart" / fmt::format("{}.desktop", kAppIdentifier);
}

std::string autostart_entry(std::filesystem::path const& program)
{
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Zelvo\n"
                       "Comment=Zelvo desktop task hub\n"
                       "Exec={}\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n",
        exec_argument(program.string()));
}

std::expected<void, std::string> set_autostart(
    std::filesystem::path const& entry, std::filesystem::path const& program, bool on)
{
    std::error_code error;
    if (!on) {
        // Removing a file that does not exist sets no error, so switching off twice succeeds.
        std::filesystem::remove(entry, error);
        if (error)
            return std::unexpected(error_text("The autostart entry cannot be removed", error));
        return {};
    }
    std::filesystem::create_directories(entry.parent_path(), error);
    if (error)
        return std::unexpected(error_text("The autostart folder cannot be made", error));
    // The side file lies in the same folder, so the rename stays within one file system and
    // replaces an older entry in one step: a reader finds the old entry or the new one, not half
    // of one.
    std::filesystem::path side = entry;
    side += ".tmp";
    {
        std::ofstream out(side, std::ios::binary | std::ios::trunc);
        out << autostart_entry(program);
        // Closing flushes the buffer, so a full disk shows in the stream's state before the check
        // below.
        out.close();
        if (!out) {
            std::filesystem::remove(side, error);
            return std::unexpected(std::string("The autostart entry cannot be written"));
        }
    }
    std::filesystem::rename(side, entry, error);
    if (error) {
        // A separate code keeps the clean-up from overwriting the rename's error, which the
        // message still needs.
        std::error_code ignored;
        std::filesystem::remove(side, ignored);
        return std::unexpected(error_text("The autostart entry cannot be written", error));
    }
    return {};
}

std::expected<bool, std::string> autostart_enabled(std::filesystem::path const& entry)
{
    std::error_code error;
    // A missing entry simply means off; only a failed look-up is an error.
    if (!std::filesystem::exists(entry, error))
        return error ? std::expected<bool, std::string>(
                   std::unexpected(error_text("The autostart entry cannot be read", error)))
                     : false;
    GKeyFile* file = g_key_file_new();
    GError* raw = nullptr;
    bool loaded = g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, &raw);
    if (!loaded) {
        std::string message = raw ? raw->message : "unknown error";
        if (raw)
            g_error_free(raw);
        g_key_file_free(file);
        return std::unexpected("The autostart entry cannot be read: " + message);
    }
    // Gives `absent` when the key is missing and also when its value is not a boolean, since GLib
    // reports both through the error.
    auto flag = [&](char const* key, bool absent) {
        GError* missing = nullptr;
        gboolean value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, &missing);
        if (missing) {
            g_error_free(missing);
            return absent;
        }
        return static_cast<bool>(value);
    };
    // The defaults differ so that an entry with neither key counts as on. Hidden=true switches it
    // off whatever the other key says.
    bool enabled = !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true);
    g_key_file_free(file);
    return enabled;
}

} // namespace zelvo::shell::gtk
