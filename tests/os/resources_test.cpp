/*
 * Checks where bundled helper files are looked up: the install folder first, then the program's
 * own folder. The fixture gives each test both folders, empty, and the last test asks about the
 * running test program itself.
 */
#include "os/resources.hpp"
#include "support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace zelvo;
using zelvo::testing::TempFolder;

namespace {

class ResourcePath : public ::testing::Test {
protected:
    // m_temp is built before this body runs, so both folders can be made inside it.
    ResourcePath()
    {
        std::filesystem::create_directory(installed());
        std::filesystem::create_directory(beside());
    }
    std::filesystem::path installed() const { return m_temp.path() / "share-zelvo"; }
    std::filesystem::path beside() const { return m_temp.path() / "bin"; }

private:
    TempFolder m_temp;
};

TEST_F(ResourcePath, PrefersTheInstallFolderThenThePrograms)
{
    std::ofstream(beside() / "fullscreen-watch") << "x";
    EXPECT_EQ(resource_path_in(installed(), beside(), "fullscreen-watch"), beside() / "fullscreen-watch");

    std::ofstream(installed() / "fullscreen-watch") << "x";
    EXPECT_EQ(resource_path_in(installed(), beside(), "fullscreen-watch"), installed() / "fullscreen-watch");
}

TEST_F(ResourcePath, AMissingFileStaysAnAbsolutePathInTheInstallFolder)
{
    // The second round has no program folder at all, and the answer must be the same.
    for (auto const& program : { std::optional(beside()), std::optional<std::filesystem::path>() }) {
        auto path = resource_path_in(installed(), program, "fullscreen-watch");
        EXPECT_EQ(path, installed() / "fullscreen-watch");
        EXPECT_TRUE(path.is_absolute());
    }
}

TEST(ProgramFolder, IsTheFolderOfThisTestProgram)
{
    auto folder = program_folder();
    ASSERT_TRUE(folder);
    // equivalent compares the folders themselves, so a symbolic link or another spelling of the
    // path still matches.
    EXPECT_TRUE(std::filesystem::equivalent(*folder, ZELVO_BIN_DIR)) << *folder;
    EXPECT_TRUE(resource_folder().is_absolute());
    EXPECT_TRUE(resource_path("outlook-read").is_absolute());
}

} // namespace
