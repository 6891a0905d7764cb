/*
 * Checks where the application keeps its data, and that what it creates there is closed to other
 * users. The path functions take their environment as a lookup over a fixed table, so a case needs
 * no change to the process's own variables. The folder and file tests work on the real file system
 * inside a TempFolder and read the modes back through mode_of. Failures are compared with the
 * system's own error text.
 */
#include "os/env_table.hpp"
#include "os/folders.hpp"
#include "os/private_files.hpp"
#include "support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zelvo;
using zelvo::testing::env_table;
using zelvo::testing::TempFolder;

namespace {

// The mask drops the file type bits that st_mode also carries, so a regular file's 0100600 comes
// back as 0600. After a failed stat the zeroed struct gives 0, which matches none of the modes
// expected here.
unsigned mode_of(std::filesystem::path const& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

struct FolderCase {
    std::string name;
    std::map<std::string, std::string, std::less<>> env;
    std::string data;
    std::string older;
};

// googletest finds this by argument-dependent lookup, so it must stay in FolderCase's namespace; a
// failure then shows the case's name.
void PrintTo(FolderCase const& c, std::ostream* out)
{
    *out << c.name;
}

class FolderPaths : public ::testing::TestWithParam<FolderCase> { };

TEST_P(FolderPaths, FollowTheEnvironment)
{
    auto const& c = GetParam();
    auto lookup = env_table(c.env);
    auto data = data_folder_path(lookup);
    // Dereferencing an expected that holds an error is undefined, so this has to stop the test.
    // The streamed error() is evaluated only when the check fails.
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->string(), c.data);
    auto older = older_database_path(lookup);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->string(), c.older);
}

INSTANTIATE_TEST_SUITE_P(Environment, FolderPaths,
    ::testing::Values(FolderCase { "home_only", { { "HOME", "/home/ana" } },
                          "/home/ana/.local/share/com.zelvo.desktop", "/home/ana/.config/zelvo/zelvo.db" },
        FolderCase { "absolute_xdg",
            { { "HOME", "/home/ana" }, { "XDG_DATA_HOME", "/data" }, { "XDG_CONFIG_HOME", "/conf" } },
            "/data/com.zelvo.desktop", "/conf/zelvo/zelvo.db" },
        // Relative XDG values are ignored, as the base-directory rules say.
        FolderCase { "relative_xdg_ignored",
            { { "HOME", "/home/ana" }, { "XDG_DATA_HOME", "data" }, { "XDG_CONFIG_HOME", "./conf" } },
            "/home/ana/.local/share/com.zelvo.desktop", "/home/ana/.config/zelvo/zelvo.db" },
        FolderCase { "empty_xdg_ignored",
            { { "HOME", "/home/ana" }, { "XDG_DATA_HOME", "" }, { "XDG_CONFIG_HOME", "" } },
            "/home/ana/.local/share/com.zelvo.desktop", "/home/ana/.config/zelvo/zelvo.db" }),
    [](auto const& info) { return info.param.name; });

TEST(HomeFolder, RelativeOrMissingHomeFallsBackToThePasswordEntry)
{
    // A relative HOME has to be treated like a missing one, or the result would depend on the
    // current folder.
    for (auto const& env : { std::map<std::string, std::string, std::less<>> {},
             std::map<std::string, std::string, std::less<>> { { "HOME", "relative/home" } } }) {
        auto home = home_folder(env_table(env));
        ASSERT_TRUE(home) << home.error();
        EXPECT_TRUE(home->is_absolute()) << *home;
        EXPECT_NE(home->string(), "relative/home");
    }
}

TEST(DataFolder, IsCreatedPrivateWithItsMissingParents)
{
    TempFolder temp;
    std::filesystem::create_directory(temp.path() / "existing");
    // Set outright because create_directory is subject to the umask: under 077 the folder would
    // start at 0700 and the 0755 check below would fail.
    std::filesystem::permissions(temp.path() / "existing", std::filesystem::perms(0755));
    auto base = temp.path() / "existing" / "new-parent";

    auto folder = data_folder(env_table({ { "HOME", "/nowhere" }, { "XDG_DATA_HOME", base.string() } }));

    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, base / "com.zelvo.desktop");
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
    EXPECT_EQ(mode_of(*folder), 0700u);
    EXPECT_EQ(mode_of(base), 0700u);
    EXPECT_EQ(mode_of(temp.path() / "existing"), 0755u) << "an existing parent keeps its mode";

    // A second start finds it in place.
    EXPECT_TRUE(data_folder(env_table({ { "XDG_DATA_HOME", base.string() } })));
}

TEST(DataFolder, FailsWithTheSystemTextWhenAFileIsInTheWay)
{
    TempFolder temp;
    // The temporary stream closes at the end of this statement, so the file exists before
    // data_folder tries to make a folder beneath it.
    std::ofstream(temp.path() / "file") << "x";
    auto folder = data_folder(env_table({ { "XDG_DATA_HOME", (temp.path() / "file").string() } }));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Not a directory");
}

TEST(PrivateFile, IsCreatedOrTruncatedReadableByTheUserOnly)
{
    TempFolder temp;
    auto path = temp.path() / "zelvo-secrets.bin.tmp";
    std::ofstream(path) << "old contents";
    // The mode given to open counts only when a file is created, so starting at 0644 shows whether
    // an existing file is tightened too.
    std::filesystem::permissions(path, std::filesystem::perms(0644));

    auto fd = create_private_file(path);

    ASSERT_TRUE(fd) << fd.error();
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    ASSERT_EQ(::write(fd->get(), "new", 3), 3);
    fd->reset();
    EXPECT_EQ(std::filesystem::file_size(path), 3u);

    auto fresh = create_private_file(temp.path() / "zelvo.db");
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(mode_of(temp.path() / "zelvo.db"), 0600u);
}

TEST(PrivateFile, MissingFolderIsTheSystemText)
{
    TempFolder temp;
    // Missing parents are an error here, whereas data_folder creates them.
    auto fd = create_private_file(temp.path() / "missing" / "file");
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error(), "No such file or directory");
}

} // namespace
