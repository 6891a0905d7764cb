/*
 * Checks the desktop entry that starts the program at login: its place, the quoting of the
 * program's path, and switching it on and off. The tests that touch the disk work in a temporary
 * folder, where set_autostart writes or removes the file and autostart_enabled reads the state
 * back from it.
 */
#include "os/env_table.hpp"
#include "os/read_file.hpp"
#include "shell/gtk/autostart.hpp"
#include "support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace zelvo::shell::gtk {
namespace {

std::string read(std::filesystem::path const& path)
{
    return read_file(path).value_or(std::string());
}

TEST(AutostartEntryPath, ConfigHomeWhenAbsoluteElseHome)
{
    EXPECT_EQ(
        autostart_entry_path(testing::env_table({ { "XDG_CONFIG_HOME", "/cfg" }, { "HOME", "/home/u" } })),
        std::filesystem::path("/cfg/autostart/com.zelvo.desktop.desktop"));
    // A relative XDG_CONFIG_HOME is passed over as if it were not set.
    EXPECT_EQ(
        autostart_entry_path(testing::env_table({ { "XDG_CONFIG_HOME", "rel" }, { "HOME", "/home/u" } })),
        std::filesystem::path("/home/u/.config/autostart/com.zelvo.desktop.desktop"));
}

TEST(AutostartEntry, ProgramPathIsOneQuotedArgument)
{
    // The path is escaped twice, for the quoted argument and then for the key file: a quote or
    // dollar sign gets two backslashes before it, and one backslash becomes four. A percent sign
    // is doubled.
    std::string entry = autostart_entry("/opt/my \"z\" $app/100%/zel\\vo");
    EXPECT_NE(entry.find("Exec=\"/opt/my \\\\\"z\\\\\" \\\\$app/100%%/zel\\\\\\\\vo\"\n"), std::string::npos)
        << entry;
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
}

TEST(Autostart, OnWritesTheEntryOffRemovesItAndHiddenEntriesCountAsOff)
{
    testing::TempFolder folder;
    auto entry = folder.path() / "autostart" / "com.zelvo.desktop.desktop";
    // A missing file is a plain "off", not an error.
    EXPECT_EQ(autostart_enabled(entry), false);
    ASSERT_TRUE(set_autostart(entry, "/usr/bin/zelvo", true));
    EXPECT_EQ(autostart_enabled(entry), true);
    EXPECT_NE(read(entry).find("Exec=\"/usr/bin/zelvo\"\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(entry.string() + ".tmp"));

    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    // The file is still there, but either of the two appended keys is enough to count as off.
    EXPECT_EQ(autostart_enabled(entry), false);
    ASSERT_TRUE(set_autostart(entry, "/usr/bin/zelvo", true));
    std::ofstream(entry, std::ios::app) << "X-GNOME-Autostart-enabled=false\n";
    EXPECT_EQ(autostart_enabled(entry), false);

    ASSERT_TRUE(set_autostart(entry, "/usr/bin/zelvo", false));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(set_autostart(entry, "/usr/bin/zelvo", false)) << "switching off twice is no failure";
}

TEST(Autostart, UnreadableEntryIsAnError)
{
    testing::TempFolder folder;
    auto entry = folder.path() / "broken.desktop";
    std::ofstream(entry) << "not a key file\n";
    // The expected itself must be empty: a file that cannot be parsed is an error, whereas the
    // checks above want the value false.
    EXPECT_FALSE(autostart_enabled(entry));
}

} // namespace
} // namespace zelvo::shell::gtk
